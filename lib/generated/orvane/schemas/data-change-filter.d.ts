import * as flatbuffers from 'flatbuffers';
import { DeadBandKind } from '../../orvane/schemas/dead-band-kind';
export declare class DataChangeFilter {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): DataChangeFilter;
    static getRootAsDataChangeFilter(bb: flatbuffers.ByteBuffer, obj?: DataChangeFilter): DataChangeFilter;
    static getSizePrefixedRootAsDataChangeFilter(bb: flatbuffers.ByteBuffer, obj?: DataChangeFilter): DataChangeFilter;
    deadBand(): number;
    deadBandKind(): DeadBandKind;
    reportErrors(): boolean;
    initialValue(): boolean;
    static startDataChangeFilter(builder: flatbuffers.Builder): void;
    static addDeadBand(builder: flatbuffers.Builder, deadBand: number): void;
    static addDeadBandKind(builder: flatbuffers.Builder, deadBandKind: DeadBandKind): void;
    static addReportErrors(builder: flatbuffers.Builder, reportErrors: boolean): void;
    static addInitialValue(builder: flatbuffers.Builder, initialValue: boolean): void;
    static endDataChangeFilter(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createDataChangeFilter(builder: flatbuffers.Builder, deadBand: number, deadBandKind: DeadBandKind, reportErrors: boolean, initialValue: boolean): flatbuffers.Offset;
    unpack(): DataChangeFilterT;
    unpackTo(_o: DataChangeFilterT): void;
}
export declare class DataChangeFilterT {
    deadBand: number;
    deadBandKind: DeadBandKind;
    reportErrors: boolean;
    initialValue: boolean;
    constructor(deadBand?: number, deadBandKind?: DeadBandKind, reportErrors?: boolean, initialValue?: boolean);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
