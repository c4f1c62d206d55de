'use strict';
// The middleware's result codes by name, as unsigned 32-bit numbers (the
// form result objects show), and the name of a code: the same names that
// error messages carry. test/js/75.exports.test.js holds this table against
// the built module's, code by code over the ranges the middleware numbers
// its codes in.

const ResultCode = Object.freeze({
  OV_OK: 0x00000000,
  OV_OK_NO_CONTENT: 0x00000001,
  OV_OK_WITH_ERRORS: 0x00000002,
  OV_FAILED: 0x80000001,
  OV_INVALID_ADDRESS: 0x80010001,
  OV_UNSUPPORTED: 0x80010002,
  OV_OUT_OF_MEMORY: 0x80010003,
  OV_LIMIT_MIN: 0x80010004,
  OV_LIMIT_MAX: 0x80010005,
  OV_TYPE_MISMATCH: 0x80010006,
  OV_SIZE_MISMATCH: 0x80010007,
  OV_INVALID_FLOATINGPOINT: 0x80010009,
  OV_INVALID_HANDLE: 0x8001000A,
  OV_INVALID_OPERATION_MODE: 0x8001000B,
  OV_INVALID_CONFIGURATION: 0x8001000C,
  OV_INVALID_VALUE: 0x8001000D,
  OV_SUBMODULE_FAILURE: 0x8001000E,
  OV_TIMEOUT: 0x8001000F,
  OV_ALREADY_EXISTS: 0x80010010,
  OV_CREATION_FAILED: 0x80010011,
  OV_VERSION_MISMATCH: 0x80010012,
  OV_DEPRECATED: 0x80010013,
  OV_PERMISSION_DENIED: 0x80010014,
  OV_NOT_INITIALIZED: 0x80010015,
  OV_MISSING_ARGUMENT: 0x80010016,
  OV_TOO_MANY_ARGUMENTS: 0x80010017,
  OV_RESOURCE_UNAVAILABLE: 0x80010018,
  OV_COMMUNICATION_ERROR: 0x80010019,
  OV_TOO_MANY_OPERATIONS: 0x8001001A,
  OV_WOULD_BLOCK: 0x8001001B,
  OV_COMM_PROTOCOL_ERROR: 0x80020001,
  OV_COMM_INVALID_HEADER: 0x80020002,
  OV_CLIENT_NOT_CONNECTED: 0x80030001,
  OV_PROVIDER_RESET_TIMEOUT: 0x80040001,
  OV_PROVIDER_UPDATE_TIMEOUT: 0x80040002,
  OV_PROVIDER_SUB_HANDLING: 0x80040003,
  OV_RT_NOTOPEN: 0x80060001,
  OV_RT_INVALIDOBJECT: 0x80060002,
  OV_RT_WRONGREVISON: 0x80060003,
  OV_RT_NOVALIDDATA: 0x80060004,
  OV_RT_MEMORYLOCKED: 0x80060005,
  OV_RT_INVALIDMEMORYMAP: 0x80060006,
  OV_RT_INVALID_RETAIN: 0x80060007,
  OV_RT_INTERNAL_ERROR: 0x80060008,
  OV_RT_MALLOC_FAILED: 0x80060009,
  OV_RT_WOULD_BLOCK: 0x8006000A,
  OV_SEC_NOTOKEN: 0x80070001,
  OV_SEC_INVALIDSESSION: 0x80070002,
  OV_SEC_INVALIDTOKENCONTENT: 0x80070003,
  OV_SEC_UNAUTHORIZED: 0x80070004,
  OV_SEC_PAYMENT_REQUIRED: 0x80070005,
});

const names = new Map(Object.entries(ResultCode).map(([name, code]) => [code, name]));

/** The name of a code (a number, negative or unsigned, or a result object), "unknown" outside the table. */
function resultCodeName(code) {
  const value = typeof code === 'object' && code !== null ? code.value : code;
  if (typeof value !== 'number' || !Number.isInteger(value)) return 'unknown';
  return names.get(value >>> 0) ?? 'unknown';
}

/** True when bit 31 of the code is clear. */
function isGood(code) {
  return ((code >>> 0) & 0x80000000) === 0;
}

module.exports = { ResultCode, resultCodeName, isGood };
