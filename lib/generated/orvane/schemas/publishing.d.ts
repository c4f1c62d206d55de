import * as flatbuffers from 'flatbuffers';
export declare class Publishing {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): Publishing;
    static getRootAsPublishing(bb: flatbuffers.ByteBuffer, obj?: Publishing): Publishing;
    static getSizePrefixedRootAsPublishing(bb: flatbuffers.ByteBuffer, obj?: Publishing): Publishing;
    enabled(): boolean;
    static startPublishing(builder: flatbuffers.Builder): void;
    static addEnabled(builder: flatbuffers.Builder, enabled: boolean): void;
    static endPublishing(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createPublishing(builder: flatbuffers.Builder, enabled: boolean): flatbuffers.Offset;
    unpack(): PublishingT;
    unpackTo(_o: PublishingT): void;
}
export declare class PublishingT {
    enabled: boolean;
    constructor(enabled?: boolean);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
