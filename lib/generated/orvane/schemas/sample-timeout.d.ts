import * as flatbuffers from 'flatbuffers';
export declare class SampleTimeout {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): SampleTimeout;
    static getRootAsSampleTimeout(bb: flatbuffers.ByteBuffer, obj?: SampleTimeout): SampleTimeout;
    static getSizePrefixedRootAsSampleTimeout(bb: flatbuffers.ByteBuffer, obj?: SampleTimeout): SampleTimeout;
    milliseconds(): number;
    static startSampleTimeout(builder: flatbuffers.Builder): void;
    static addMilliseconds(builder: flatbuffers.Builder, milliseconds: number): void;
    static endSampleTimeout(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createSampleTimeout(builder: flatbuffers.Builder, milliseconds: number): flatbuffers.Offset;
    unpack(): SampleTimeoutT;
    unpackTo(_o: SampleTimeoutT): void;
}
export declare class SampleTimeoutT {
    milliseconds: number;
    constructor(milliseconds?: number);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
