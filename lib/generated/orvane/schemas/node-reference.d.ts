import * as flatbuffers from 'flatbuffers';
export declare class NodeReference {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): NodeReference;
    static getRootAsNodeReference(bb: flatbuffers.ByteBuffer, obj?: NodeReference): NodeReference;
    static getSizePrefixedRootAsNodeReference(bb: flatbuffers.ByteBuffer, obj?: NodeReference): NodeReference;
    role(): string | null;
    role(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    target(): string | null;
    target(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    static startNodeReference(builder: flatbuffers.Builder): void;
    static addRole(builder: flatbuffers.Builder, roleOffset: flatbuffers.Offset): void;
    static addTarget(builder: flatbuffers.Builder, targetOffset: flatbuffers.Offset): void;
    static endNodeReference(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createNodeReference(builder: flatbuffers.Builder, roleOffset: flatbuffers.Offset, targetOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): NodeReferenceT;
    unpackTo(_o: NodeReferenceT): void;
}
export declare class NodeReferenceT {
    role: string | Uint8Array | null;
    target: string | Uint8Array | null;
    constructor(role?: string | Uint8Array | null, target?: string | Uint8Array | null);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
