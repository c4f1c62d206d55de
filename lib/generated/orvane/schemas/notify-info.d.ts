import * as flatbuffers from 'flatbuffers';
import { NotifyKind } from '../../orvane/schemas/notify-kind';
export declare class NotifyInfo {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): NotifyInfo;
    static getRootAsNotifyInfo(bb: flatbuffers.ByteBuffer, obj?: NotifyInfo): NotifyInfo;
    static getSizePrefixedRootAsNotifyInfo(bb: flatbuffers.ByteBuffer, obj?: NotifyInfo): NotifyInfo;
    address(): string | null;
    address(optionalEncoding: flatbuffers.Encoding): string | Uint8Array | null;
    sourceTimestamp(): bigint;
    kind(): NotifyKind;
    sequenceNumber(): bigint;
    status(): number;
    discarded(): number;
    eventInfo(index: number): number | null;
    eventInfoLength(): number;
    eventInfoArray(): Uint8Array | null;
    static startNotifyInfo(builder: flatbuffers.Builder): void;
    static addAddress(builder: flatbuffers.Builder, addressOffset: flatbuffers.Offset): void;
    static addSourceTimestamp(builder: flatbuffers.Builder, sourceTimestamp: bigint): void;
    static addKind(builder: flatbuffers.Builder, kind: NotifyKind): void;
    static addSequenceNumber(builder: flatbuffers.Builder, sequenceNumber: bigint): void;
    static addStatus(builder: flatbuffers.Builder, status: number): void;
    static addDiscarded(builder: flatbuffers.Builder, discarded: number): void;
    static addEventInfo(builder: flatbuffers.Builder, eventInfoOffset: flatbuffers.Offset): void;
    static createEventInfoVector(builder: flatbuffers.Builder, data: number[] | Uint8Array): flatbuffers.Offset;
    static startEventInfoVector(builder: flatbuffers.Builder, numElems: number): void;
    static endNotifyInfo(builder: flatbuffers.Builder): flatbuffers.Offset;
    static finishNotifyInfoBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static finishSizePrefixedNotifyInfoBuffer(builder: flatbuffers.Builder, offset: flatbuffers.Offset): void;
    static createNotifyInfo(builder: flatbuffers.Builder, addressOffset: flatbuffers.Offset, sourceTimestamp: bigint, kind: NotifyKind, sequenceNumber: bigint, status: number, discarded: number, eventInfoOffset: flatbuffers.Offset): flatbuffers.Offset;
    unpack(): NotifyInfoT;
    unpackTo(_o: NotifyInfoT): void;
}
export declare class NotifyInfoT {
    address: string | Uint8Array | null;
    sourceTimestamp: bigint;
    kind: NotifyKind;
    sequenceNumber: bigint;
    status: number;
    discarded: number;
    eventInfo: (number)[];
    constructor(address?: string | Uint8Array | null, sourceTimestamp?: bigint, kind?: NotifyKind, sequenceNumber?: bigint, status?: number, discarded?: number, eventInfo?: (number)[]);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
