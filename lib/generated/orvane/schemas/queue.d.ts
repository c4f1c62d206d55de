import * as flatbuffers from 'flatbuffers';
import { DiscardPolicy } from '../../orvane/schemas/discard-policy';
export declare class Queue {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): Queue;
    static getRootAsQueue(bb: flatbuffers.ByteBuffer, obj?: Queue): Queue;
    static getSizePrefixedRootAsQueue(bb: flatbuffers.ByteBuffer, obj?: Queue): Queue;
    size(): number;
    discardPolicy(): DiscardPolicy;
    static startQueue(builder: flatbuffers.Builder): void;
    static addSize(builder: flatbuffers.Builder, size: number): void;
    static addDiscardPolicy(builder: flatbuffers.Builder, discardPolicy: DiscardPolicy): void;
    static endQueue(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createQueue(builder: flatbuffers.Builder, size: number, discardPolicy: DiscardPolicy): flatbuffers.Offset;
    unpack(): QueueT;
    unpackTo(_o: QueueT): void;
}
export declare class QueueT {
    size: number;
    discardPolicy: DiscardPolicy;
    constructor(size?: number, discardPolicy?: DiscardPolicy);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
