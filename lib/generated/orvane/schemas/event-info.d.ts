import * as flatbuffers from 'flatbuffers';
export declare class EventInfo {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): EventInfo;
    static getRootAsEventInfo(bb: flatbuffers.ByteBuffer, obj?: EventInfo): EventInfo;
    static getSizePrefixedRootAsEventInfo(bb: flatbuffers.ByteBuffer, obj?: EventInfo): EventInfo;
    address(): string | null;
    address(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    sourceTimestamp(): bigint;
    eventType(): string | null;
    eventType(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    severity(): number;
    message(): string | null;
    message(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    static startEventInfo(builder: flatbuffers.Builder): void;
    static addAddress(builder: flatbuffers.Builder, addressOffset: flatbuffers.Offset): void;
    static addSourceTimestamp(builder: flatbuffers.Builder, sourceTimestamp: bigint): void;
    static addEventType(builder: flatbuffers.Builder, eventTypeOffset: flatbuffers.Offset): void;
    static addSeverity(builder: flatbuffers.Builder, severity: number): void;
    static addMessage(builder: flatbuffers.Builder, messageOffset: flatbuffers.Offset): void;
    static endEventInfo(builder: flatbuffers.Builder): flatbuffers.Offset;
    static finishEventInfoBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static finishSizePrefixedEventInfoBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static createEventInfo(builder: flatbuffers.Builder, addressOffset: flatbuffers.Offset, sourceTimestamp: bigint, eventTypeOffset: flatbuffers.Offset, severity: number, messageOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): EventInfoT;
    unpackTo(_o: EventInfoT): void;
}
export declare class EventInfoT {
    address: string | Uint8Array | null;
    sourceTimestamp: bigint;
    eventType: string | Uint8Array | null;
    severity: number;
    message: string | Uint8Array | null;
    constructor(address?: string | Uint8Array | null, sourceTimestamp?: bigint, eventType?: string | Uint8Array | null, severity?: number, message?: string | Uint8Array | null);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
