// Result codes of the Orvane middleware. A code is good when bit 31 is clear.
#pragma once

#include <cstdint>

using OvResult = int32_t;

inline constexpr bool ovIsGood(OvResult code) { return code >= 0; }
inline constexpr bool ovIsBad(OvResult code) { return code < 0; }

// Bad codes are written as unsigned hex, as the documentation lists them.
#define OV_CODE(hex) static_cast<OvResult>(static_cast<uint32_t>(hex))

inline constexpr OvResult OV_OK = 0;
inline constexpr OvResult OV_OK_NO_CONTENT = 1;
inline constexpr OvResult OV_OK_WITH_ERRORS = 2;
inline constexpr OvResult OV_FAILED = OV_CODE(0x80000001);
inline constexpr OvResult OV_INVALID_ADDRESS = OV_CODE(0x80010001);
inline constexpr OvResult OV_UNSUPPORTED = OV_CODE(0x80010002);
inline constexpr OvResult OV_OUT_OF_MEMORY = OV_CODE(0x80010003);
inline constexpr OvResult OV_LIMIT_MIN = OV_CODE(0x80010004);
inline constexpr OvResult OV_LIMIT_MAX = OV_CODE(0x80010005);
inline constexpr OvResult OV_TYPE_MISMATCH = OV_CODE(0x80010006);
inline constexpr OvResult OV_SIZE_MISMATCH = OV_CODE(0x80010007);
inline constexpr OvResult OV_INVALID_FLOATINGPOINT = OV_CODE(0x80010009);
inline constexpr OvResult OV_INVALID_HANDLE = OV_CODE(0x8001000A);
inline constexpr OvResult OV_INVALID_OPERATION_MODE = OV_CODE(0x8001000B);
inline constexpr OvResult OV_INVALID_CONFIGURATION = OV_CODE(0x8001000C);
inline constexpr OvResult OV_INVALID_VALUE = OV_CODE(0x8001000D);
inline constexpr OvResult OV_SUBMODULE_FAILURE = OV_CODE(0x8001000E);
inline constexpr OvResult OV_TIMEOUT = OV_CODE(0x8001000F);
inline constexpr OvResult OV_ALREADY_EXISTS = OV_CODE(0x80010010);
inline constexpr OvResult OV_CREATION_FAILED = OV_CODE(0x80010011);
inline constexpr OvResult OV_VERSION_MISMATCH = OV_CODE(0x80010012);
inline constexpr OvResult OV_DEPRECATED = OV_CODE(0x80010013);
inline constexpr OvResult OV_PERMISSION_DENIED = OV_CODE(0x80010014);
inline constexpr OvResult OV_NOT_INITIALIZED = OV_CODE(0x80010015);
inline constexpr OvResult OV_MISSING_ARGUMENT = OV_CODE(0x80010016);
inline constexpr OvResult OV_TOO_MANY_ARGUMENTS = OV_CODE(0x80010017);
inline constexpr OvResult OV_RESOURCE_UNAVAILABLE = OV_CODE(0x80010018);
inline constexpr OvResult OV_COMMUNICATION_ERROR = OV_CODE(0x80010019);
inline constexpr OvResult OV_TOO_MANY_OPERATIONS = OV_CODE(0x8001001A);
inline constexpr OvResult OV_WOULD_BLOCK = OV_CODE(0x8001001B);
inline constexpr OvResult OV_COMM_PROTOCOL_ERROR = OV_CODE(0x80020001);
inline constexpr OvResult OV_COMM_INVALID_HEADER = OV_CODE(0x80020002);
inline constexpr OvResult OV_CLIENT_NOT_CONNECTED = OV_CODE(0x80030001);
inline constexpr OvResult OV_PROVIDER_RESET_TIMEOUT = OV_CODE(0x80040001);
inline constexpr OvResult OV_PROVIDER_UPDATE_TIMEOUT = OV_CODE(0x80040002);
inline constexpr OvResult OV_PROVIDER_SUB_HANDLING = OV_CODE(0x80040003);
inline constexpr OvResult OV_RT_NOTOPEN = OV_CODE(0x80060001);
inline constexpr OvResult OV_RT_INVALIDOBJECT = OV_CODE(0x80060002);
inline constexpr OvResult OV_RT_WRONGREVISON = OV_CODE(0x80060003);
inline constexpr OvResult OV_RT_NOVALIDDATA = OV_CODE(0x80060004);
inline constexpr OvResult OV_RT_MEMORYLOCKED = OV_CODE(0x80060005);
inline constexpr OvResult OV_RT_INVALIDMEMORYMAP = OV_CODE(0x80060006);
inline constexpr OvResult OV_RT_INVALID_RETAIN = OV_CODE(0x80060007);
inline constexpr OvResult OV_RT_INTERNAL_ERROR = OV_CODE(0x80060008);
inline constexpr OvResult OV_RT_MALLOC_FAILED = OV_CODE(0x80060009);
inline constexpr OvResult OV_RT_WOULD_BLOCK = OV_CODE(0x8006000A);
inline constexpr OvResult OV_SEC_NOTOKEN = OV_CODE(0x80070001);
inline constexpr OvResult OV_SEC_INVALIDSESSION = OV_CODE(0x80070002);
inline constexpr OvResult OV_SEC_INVALIDTOKENCONTENT = OV_CODE(0x80070003);
inline constexpr OvResult OV_SEC_UNAUTHORIZED = OV_CODE(0x80070004);
inline constexpr OvResult OV_SEC_PAYMENT_REQUIRED = OV_CODE(0x80070005);

#undef OV_CODE
