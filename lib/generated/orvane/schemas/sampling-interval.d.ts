import * as flatbuffers from 'flatbuffers';
export declare class SamplingInterval {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): SamplingInterval;
    static getRootAsSamplingInterval(bb: flatbuffers.ByteBuffer, obj?: SamplingInterval): SamplingInterval;
    static getSizePrefixedRootAsSamplingInterval(bb: flatbuffers.ByteBuffer, obj?: SamplingInterval): SamplingInterval;
    milliseconds(): bigint;
    static startSamplingInterval(builder: flatbuffers.Builder): void;
    static addMilliseconds(builder: flatbuffers.Builder, milliseconds: bigint): void;
    static endSamplingInterval(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createSamplingInterval(builder: flatbuffers.Builder, milliseconds: bigint): flatbuffers.Offset;
    unpack(): SamplingIntervalT;
    unpackTo(_o: SamplingIntervalT): void;
}
export declare class SamplingIntervalT {
    milliseconds: bigint;
    constructor(milliseconds?: bigint);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
