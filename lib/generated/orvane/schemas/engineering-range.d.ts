import * as flatbuffers from 'flatbuffers';
export declare class EngineeringRange {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): EngineeringRange;
    static getRootAsEngineeringRange(bb: flatbuffers.ByteBuffer, obj?: EngineeringRange): EngineeringRange;
    static getSizePrefixedRootAsEngineeringRange(bb: flatbuffers.ByteBuffer, obj?: EngineeringRange): EngineeringRange;
    low(): number;
    high(): number;
    static startEngineeringRange(builder: flatbuffers.Builder): void;
    static addLow(builder: flatbuffers.Builder, low: number): void;
    static addHigh(builder: flatbuffers.Builder, high: number): void;
    static endEngineeringRange(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createEngineeringRange(builder: flatbuffers.Builder, low: number, high: number): flatbuffers.Offset;
    unpack(): EngineeringRangeT;
    unpackTo(_o: EngineeringRangeT): void;
}
export declare class EngineeringRangeT {
    low: number;
    high: number;
    constructor(low?: number, high?: number);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
