import * as flatbuffers from 'flatbuffers';
export declare class Extension {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): Extension;
    static getRootAsExtension(bb: flatbuffers.ByteBuffer, obj?: Extension): Extension;
    static getSizePrefixedRootAsExtension(bb: flatbuffers.ByteBuffer, obj?: Extension): Extension;
    key(): string | null;
    key(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    value(): string | null;
    value(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    static startExtension(builder: flatbuffers.Builder): void;
    static addKey(builder: flatbuffers.Builder, keyOffset: flatbuffers.Offset): void;
    static addValue(builder: flatbuffers.Builder, valueOffset: flatbuffers.Offset): void;
    static endExtension(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createExtension(builder: flatbuffers.Builder, keyOffset: flatbuffers.Offset, valueOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): ExtensionT;
    unpackTo(_o: ExtensionT): void;
}
export declare class ExtensionT {
    key: string | Uint8Array | null;
    value: string | Uint8Array | null;
    constructor(key?: string | Uint8Array | null, value?: string | Uint8Array | null);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
