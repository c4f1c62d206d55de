import * as flatbuffers from 'flatbuffers';
export declare class AllowedOperations {
    bb: flatbuffers.ByteBuffer | null;
    bb_pos: number;
    __init(i: number, bb: flatbuffers.ByteBuffer): AllowedOperations;
    static getRootAsAllowedOperations(bb: flatbuffers.ByteBuffer, obj?: AllowedOperations): AllowedOperations;
    static getSizePrefixedRootAsAllowedOperations(bb: flatbuffers.ByteBuffer, obj?: AllowedOperations): AllowedOperations;
    read(): boolean;
    write(): boolean;
    create(): boolean;
    remove(): boolean;
    browse(): boolean;
    static startAllowedOperations(builder: flatbuffers.Builder): void;
    static addRead(builder: flatbuffers.Builder, read: boolean): void;
    static addWrite(builder: flatbuffers.Builder, write: boolean): void;
    static addCreate(builder: flatbuffers.Builder, create: boolean): void;
    static addRemove(builder: flatbuffers.Builder, remove: boolean): void;
    static addBrowse(builder: flatbuffers.Builder, browse: boolean): void;
    static endAllowedOperations(builder: flatbuffers.Builder): flatbuffers.Offset;
    static createAllowedOperations(builder: flatbuffers.Builder, read: boolean, write: boolean, create: boolean, remove: boolean, browse: boolean): flatbuffers.Offset;
    unpack(): AllowedOperationsT;
    unpackTo(_o: AllowedOperationsT): void;
}
export declare class AllowedOperationsT {
    read: boolean;
    write: boolean;
    create: boolean;
    remove: boolean;
    browse: boolean;
    constructor(read?: boolean, write?: boolean, create?: boolean, remove?: boolean, browse?: boolean);
    pack(builder: flatbuffers.Builder): flatbuffers.Offset;
}
