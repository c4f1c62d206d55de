import * as flatbuffers from 'flatbuffers';
import { Property, PropertyT } from '../../orvane/schemas/property';
export declare class SubscriptionProperties {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): SubscriptionProperties;
    static getRootAsSubscriptionProperties(bb: flatbuffers.ByteBuffer, obj?: SubscriptionProperties): SubscriptionProperties;
    static getSizePrefixedRootAsSubscriptionProperties(bb: flatbuffers.ByteBuffer, obj?: SubscriptionProperties): SubscriptionProperties;
    id(): string | null;
    id(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    publishIntervalMs(): number;
    keepAliveMs(): number;
    properties(index: number, obj?: Property): Property | null;
    propertiesLength(): number;
    errorIntervalMs(): number;
    static startSubscriptionProperties(builder: flatbuffers.Builder): void;
    static addId(builder: flatbuffers.Builder, idOffset: flatbuffers.Offset): void;
    static addPublishIntervalMs(builder: flatbuffers.Builder, publishIntervalMs: number): void;
    static addKeepAliveMs(builder: flatbuffers.Builder, keepAliveMs: number): void;
    static addProperties(builder: flatbuffers.Builder, propertiesOffset: flatbuffers.Offset): void;
    static createPropertiesVector(builder: flatbuffers.Builder, data: flatbuffers.Offset[]): flatbuffers.Offset;
    static startPropertiesVector(builder: flatbuffers.Builder, numElems: number): void;
    static addErrorIntervalMs(builder: flatbuffers.Builder, errorIntervalMs: number): void;
    static endSubscriptionProperties(builder: flatbuffers.Builder): flatbuffers.Offset;
    static finishSubscriptionPropertiesBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static finishSizePrefixedSubscriptionPropertiesBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static createSubscriptionProperties(builder: flatbuffers.Builder, idOffset: flatbuffers.Offset, publishIntervalMs: number, keepAliveMs: number, propertiesOffset: flatbuffers.Offset, errorIntervalMs: number): flatbuffers.Offset;
    unpack(): SubscriptionPropertiesT;
    unpackTo(_o: SubscriptionPropertiesT): void;
}
export declare class SubscriptionPropertiesT {
    id: string | Uint8Array | null;
    publishIntervalMs: number;
    keepAliveMs: number;
    properties: (PropertyT)[];
    errorIntervalMs: number;
    constructor(id?: string | Uint8Array | null, publishIntervalMs?: number, keepAliveMs?: number, properties?: (PropertyT)[], errorIntervalMs?: number);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
