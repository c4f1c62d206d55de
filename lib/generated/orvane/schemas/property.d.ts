import * as flatbuffers from 'flatbuffers';
import { DataChangeFilterT } from '../../orvane/schemas/data-change-filter';
import { EngineeringRangeT } from '../../orvane/schemas/engineering-range';
import { PropertyValue } from '../../orvane/schemas/property-value';
import { PublishLimitT } from '../../orvane/schemas/publish-limit';
import { PublishingT } from '../../orvane/schemas/publishing';
import { QueueT } from '../../orvane/schemas/queue';
import { SampleTimeoutT } from '../../orvane/schemas/sample-timeout';
import { SamplingIntervalT } from '../../orvane/schemas/sampling-interval';
export declare class Property {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): Property;
    static getRootAsProperty(bb: flatbuffers.ByteBuffer, obj?: Property): Property;
    static getSizePrefixedRootAsProperty(bb: flatbuffers.ByteBuffer, obj?: Property): Property;
    valueType(): PropertyValue;
    value<T extends flatbuffers.Table>(obj: any): any | null;
    static startProperty(builder: flatbuffers.Builder): void;
    static addValueType(builder: flatbuffers.Builder, valueType: PropertyValue): void;
    static addValue(builder: flatbuffers.Builder, valueOffset: flatbuffers.Offset): void;
    static endProperty(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createProperty(builder: flatbuffers.Builder, valueType: PropertyValue, valueOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): PropertyT;
    unpackTo(_o: PropertyT): void;
}
export declare class PropertyT {
    valueType: PropertyValue;
    value: DataChangeFilterT | EngineeringRangeT | PublishLimitT | PublishingT | QueueT | SampleTimeoutT | SamplingIntervalT | null;
    constructor(valueType?: PropertyValue, value?: DataChangeFilterT | EngineeringRangeT | PublishLimitT | PublishingT | QueueT | SampleTimeoutT | SamplingIntervalT | null);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
