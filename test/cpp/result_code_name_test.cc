#include "addon/result_code_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

namespace {

struct NamedCode {
  uint32_t code;
  const char* name;
};

// Written out by number, independently of the constants in ov_result.h, so
// that a wrong constant and a wrong name are both caught. 0x8006000A and
// 0x8001001B differ only by their group.
constexpr NamedCode kTable[] = {
    {0x00000000, "OV_OK"},
    {0x00000001, "OV_OK_NO_CONTENT"},
    {0x00000002, "OV_OK_WITH_ERRORS"},
    {0x80000001, "OV_FAILED"},
    {0x80010001, "OV_INVALID_ADDRESS"},
    {0x80010002, "OV_UNSUPPORTED"},
    {0x80010003, "OV_OUT_OF_MEMORY"},
    {0x80010004, "OV_LIMIT_MIN"},
    {0x80010005, "OV_LIMIT_MAX"},
    {0x80010006, "OV_TYPE_MISMATCH"},
    {0x80010007, "OV_SIZE_MISMATCH"},
    {0x80010009, "OV_INVALID_FLOATINGPOINT"},
    {0x8001000A, "OV_INVALID_HANDLE"},
    {0x8001000B, "OV_INVALID_OPERATION_MODE"},
    {0x8001000C, "OV_INVALID_CONFIGURATION"},
    {0x8001000D, "OV_INVALID_VALUE"},
    {0x8001000E, "OV_SUBMODULE_FAILURE"},
    {0x8001000F, "OV_TIMEOUT"},
    {0x80010010, "OV_ALREADY_EXISTS"},
    {0x80010011, "OV_CREATION_FAILED"},
    {0x80010012, "OV_VERSION_MISMATCH"},
    {0x80010013, "OV_DEPRECATED"},
    {0x80010014, "OV_PERMISSION_DENIED"},
    {0x80010015, "OV_NOT_INITIALIZED"},
    {0x80010016, "OV_MISSING_ARGUMENT"},
    {0x80010017, "OV_TOO_MANY_ARGUMENTS"},
    {0x80010018, "OV_RESOURCE_UNAVAILABLE"},
    {0x80010019, "OV_COMMUNICATION_ERROR"},
    {0x8001001A, "OV_TOO_MANY_OPERATIONS"},
    {0x8001001B, "OV_WOULD_BLOCK"},
    {0x80020001, "OV_COMM_PROTOCOL_ERROR"},
    {0x80020002, "OV_COMM_INVALID_HEADER"},
    {0x80030001, "OV_CLIENT_NOT_CONNECTED"},
    {0x80040001, "OV_PROVIDER_RESET_TIMEOUT"},
    {0x80040002, "OV_PROVIDER_UPDATE_TIMEOUT"},
    {0x80040003, "OV_PROVIDER_SUB_HANDLING"},
    {0x80060001, "OV_RT_NOTOPEN"},
    {0x80060002, "OV_RT_INVALIDOBJECT"},
    {0x80060003, "OV_RT_WRONGREVISON"},
    {0x80060004, "OV_RT_NOVALIDDATA"},
    {0x80060005, "OV_RT_MEMORYLOCKED"},
    {0x80060006, "OV_RT_INVALIDMEMORYMAP"},
    {0x80060007, "OV_RT_INVALID_RETAIN"},
    {0x80060008, "OV_RT_INTERNAL_ERROR"},
    {0x80060009, "OV_RT_MALLOC_FAILED"},
    {0x8006000A, "OV_RT_WOULD_BLOCK"},
    {0x80070001, "OV_SEC_NOTOKEN"},
    {0x80070002, "OV_SEC_INVALIDSESSION"},
    {0x80070003, "OV_SEC_INVALIDTOKENCONTENT"},
    {0x80070004, "OV_SEC_UNAUTHORIZED"},
    {0x80070005, "OV_SEC_PAYMENT_REQUIRED"},
};

OvResult asResult(uint32_t code) { return static_cast<OvResult>(code); }

TEST(ResultCodeName, NamesEveryCodeOfTheTable) {
  for (const NamedCode& entry : kTable) {
    SCOPED_TRACE(entry.name);
    EXPECT_STREQ(addon::resultCodeName(asResult(entry.code)), entry.name);
  }
}

TEST(ResultCodeName, CodesOutsideTheTableAreUnknown) {
  const uint32_t outside[] = {
      3,           // next to the good codes
      0x7FFFFFFF,  // good, far out
      0x80000000,  // bit 31 alone
      0x80000002,
      0x80010000,  // a group's zero
      0x80010008,  // the gap in group 0x8001
      0x8001001C,  // one past the end of group 0x8001
      0x80020003, 0x80030002, 0x80040004,
      0x80050001,  // group 0x8005 has no codes at all
      0x80050002, 0x8006000B, 0x80070006,
      0x00010001,  // a bad code with bit 31 cleared is not that code
      0xFFFFFFFF,
  };
  for (const uint32_t code : outside) {
    EXPECT_STREQ(addon::resultCodeName(asResult(code)), "unknown") << std::hex << code;
  }
}

}  // namespace
