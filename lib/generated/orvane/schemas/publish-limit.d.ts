import * as flatbuffers from 'flatbuffers';
export declare class PublishLimit {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): PublishLimit;
    static getRootAsPublishLimit(bb: flatbuffers.ByteBuffer, obj?: PublishLimit): PublishLimit;
    static getSizePrefixedRootAsPublishLimit(bb: flatbuffers.ByteBuffer, obj?: PublishLimit): PublishLimit;
    maxNotifications(): number;
    static startPublishLimit(builder: flatbuffers.Builder): void;
    static addMaxNotifications(builder: flatbuffers.Builder, maxNotifications: number): void;
    static endPublishLimit(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createPublishLimit(builder: flatbuffers.Builder, maxNotifications: number): flatbuffers.Offset;
    unpack(): PublishLimitT;
    unpackTo(_o: PublishLimitT): void;
}
export declare class PublishLimitT {
    maxNotifications: number;
    constructor(maxNotifications?: number);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
