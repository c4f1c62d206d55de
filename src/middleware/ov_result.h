// Result codes of the Orvane middleware. A code is good when bit 31 is clear.
#pragma once

#include <cstdint>

using OvResult = int32_t;

inline constexpr bool ovIsGood(OvResult code) { return code >= 0; }
inline constexpr bool ovIsBad(OvResult code) { return code < 0; }

// The one table of codes, name beside number: the constants below and the
// module's resultCodeName are both expanded from it, so that a code added
// here is named everywhere. Bad codes are written as unsigned hex, as the
// documentation lists them.
// clang-format off
#define OV_RESULT_CODES(X) \
  X(OV_OK, 0x00000000) \
  X(OV_OK_NO_CONTENT, 0x00000001) \
  X(OV_OK_WITH_ERRORS, 0x00000002) \
  X(OV_FAILED, 0x80000001) \
  X(OV_INVALID_ADDRESS, 0x80010001) \
  X(OV_UNSUPPORTED, 0x80010002) \
  X(OV_OUT_OF_MEMORY, 0x80010003) \
  X(OV_LIMIT_MIN, 0x80010004) \
  X(OV_LIMIT_MAX, 0x80010005) \
  X(OV_TYPE_MISMATCH, 0x80010006) \
  X(OV_SIZE_MISMATCH, 0x80010007) \
  X(OV_INVALID_FLOATINGPOINT, 0x80010009) \
  X(OV_INVALID_HANDLE, 0x8001000A) \
  X(OV_INVALID_OPERATION_MODE, 0x8001000B) \
  X(OV_INVALID_CONFIGURATION, 0x8001000C) \
  X(OV_INVALID_VALUE, 0x8001000D) \
  X(OV_SUBMODULE_FAILURE, 0x8001000E) \
  X(OV_TIMEOUT, 0x8001000F) \
  X(OV_ALREADY_EXISTS, 0x80010010) \
  X(OV_CREATION_FAILED, 0x80010011) \
  X(OV_VERSION_MISMATCH, 0x80010012) \
  X(OV_DEPRECATED, 0x80010013) \
  X(OV_PERMISSION_DENIED, 0x80010014) \
  X(OV_NOT_INITIALIZED, 0x80010015) \
  X(OV_MISSING_ARGUMENT, 0x80010016) \
  X(OV_TOO_MANY_ARGUMENTS, 0x80010017) \
  X(OV_RESOURCE_UNAVAILABLE, 0x80010018) \
  X(OV_COMMUNICATION_ERROR, 0x80010019) \
  X(OV_TOO_MANY_OPERATIONS, 0x8001001A) \
  X(OV_WOULD_BLOCK, 0x8001001B) \
  X(OV_COMM_PROTOCOL_ERROR, 0x80020001) \
  X(OV_COMM_INVALID_HEADER, 0x80020002) \
  X(OV_CLIENT_NOT_CONNECTED, 0x80030001) \
  X(OV_PROVIDER_RESET_TIMEOUT, 0x80040001) \
  X(OV_PROVIDER_UPDATE_TIMEOUT, 0x80040002) \
  X(OV_PROVIDER_SUB_HANDLING, 0x80040003) \
  X(OV_RT_NOTOPEN, 0x80060001) \
  X(OV_RT_INVALIDOBJECT, 0x80060002) \
  X(OV_RT_WRONGREVISON, 0x80060003) \
  X(OV_RT_NOVALIDDATA, 0x80060004) \
  X(OV_RT_MEMORYLOCKED, 0x80060005) \
  X(OV_RT_INVALIDMEMORYMAP, 0x80060006) \
  X(OV_RT_INVALID_RETAIN, 0x80060007) \
  X(OV_RT_INTERNAL_ERROR, 0x80060008) \
  X(OV_RT_MALLOC_FAILED, 0x80060009) \
  X(OV_RT_WOULD_BLOCK, 0x8006000A) \
  X(OV_SEC_NOTOKEN, 0x80070001) \
  X(OV_SEC_INVALIDSESSION, 0x80070002) \
  X(OV_SEC_INVALIDTOKENCONTENT, 0x80070003) \
  X(OV_SEC_UNAUTHORIZED, 0x80070004) \
  X(OV_SEC_PAYMENT_REQUIRED, 0x80070005)
// clang-format on

#define OV_DEFINE_RESULT_CODE(name, hex) inline constexpr OvResult name = static_cast<OvResult>(uint32_t{hex});
OV_RESULT_CODES(OV_DEFINE_RESULT_CODE)
#undef OV_DEFINE_RESULT_CODE

// The broker's verdict on who the peer is, not a failure to reach it: a
// security code (OV_SEC_*, facility 0x8007) or a protocol version it does
// not speak. Trying again at once cannot help, so the client gives every
// call the verdict and tries again only now and then, a subscription keeps
// the code, and a provider's start() fails with it rather than retrying.
inline constexpr bool ovIsRefusal(OvResult code) {
  return (static_cast<uint32_t>(code) & 0xFFFF0000u) == 0x80070000u || code == OV_VERSION_MISMATCH;
}

// The name of a code ("OV_OK", ...), "unknown" for codes outside the table.
inline const char* ovResultName(OvResult code) {
  switch (code) {
#define OV_NAME_RESULT_CODE(name, hex) \
  case name:                           \
    return #name;
    OV_RESULT_CODES(OV_NAME_RESULT_CODE)
#undef OV_NAME_RESULT_CODE
    default:
      return "unknown";
  }
}
