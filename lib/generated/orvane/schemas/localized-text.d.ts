import * as flatbuffers from 'flatbuffers';
export declare class LocalizedText {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): LocalizedText;
    static getRootAsLocalizedText(bb: flatbuffers.ByteBuffer, obj?: LocalizedText): LocalizedText;
    static getSizePrefixedRootAsLocalizedText(bb: flatbuffers.ByteBuffer, obj?: LocalizedText): LocalizedText;
    language(): string | null;
    language(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    text(): string | null;
    text(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    static startLocalizedText(builder: flatbuffers.Builder): void;
    static addLanguage(builder: flatbuffers.Builder, languageOffset: flatbuffers.Offset): void;
    static addText(builder: flatbuffers.Builder, textOffset: flatbuffers.Offset): void;
    static endLocalizedText(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createLocalizedText(builder: flatbuffers.Builder, languageOffset: flatbuffers.Offset, textOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): LocalizedTextT;
    unpackTo(_o: LocalizedTextT): void;
}
export declare class LocalizedTextT {
    language: string | Uint8Array | null;
    text: string | Uint8Array | null;
    constructor(language?: string | Uint8Array | null, text?: string | Uint8Array | null);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
