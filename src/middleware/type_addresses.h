// Type addresses: the names under which the middleware knows the node type of
// each Variant type, and the PLC data types beside them.
#pragma once

#include "variant/variant.h"

namespace orvane::type_address {

// Each row of the Variant type list becomes one constant: k is joined to the row's constant
// column, and the address column is the value. A row whose constant column is Float64 thus yields
// kFloat64. The other columns are ignored here.
#define ORVANE_TYPE_ADDRESS_CONSTANT(type, value, name, heap, elementSize, constant, address) \
  inline constexpr const char* k##constant = address;
ORVANE_VARIANT_TYPES(ORVANE_TYPE_ADDRESS_CONSTANT)
#undef ORVANE_TYPE_ADDRESS_CONSTANT

// Second names of "double" and "ardouble"; kFloat64 and kArrayOfFloat64 are
// the primary ones.
inline constexpr const char* kDouble = "types/orvane/double";
// A row carries one address, so these second names stand outside the list that typeAddressOf()
// reads.
inline constexpr const char* kArrayOfDouble = "types/orvane/array-of-double";

namespace plc {

// Plain C strings: text from elsewhere must be compared by content, since == on two pointers
// compares addresses.
inline constexpr const char* kBit = "types/plc/bit";
inline constexpr const char* kBool = "types/plc/bool";
inline constexpr const char* kByte = "types/plc/byte";
inline constexpr const char* kWord = "types/plc/word";
inline constexpr const char* kDword = "types/plc/dword";
inline constexpr const char* kLword = "types/plc/lword";
inline constexpr const char* kSint = "types/plc/sint";
inline constexpr const char* kUsint = "types/plc/usint";
inline constexpr const char* kInt = "types/plc/int";
inline constexpr const char* kUint = "types/plc/uint";
inline constexpr const char* kDint = "types/plc/dint";
inline constexpr const char* kUdint = "types/plc/udint";
inline constexpr const char* kLint = "types/plc/lint";
inline constexpr const char* kUlint = "types/plc/ulint";
inline constexpr const char* kReal = "types/plc/real";
inline constexpr const char* kLreal = "types/plc/lreal";
inline constexpr const char* kTime = "types/plc/time";
inline constexpr const char* kDate = "types/plc/date";
inline constexpr const char* kLtime = "types/plc/ltime";
inline constexpr const char* kString = "types/plc/string";
inline constexpr const char* kWstring = "types/plc/wstring";
inline constexpr const char* kTimeOfDay = "types/plc/time-of-day";
inline constexpr const char* kDateAndTime = "types/plc/date-and-time";

// An array's address puts "array-of-" before the last part of the element's: types/plc/int gives
// types/plc/array-of-int. Bit, bool, string, wstring and the time and date types have no array
// constant here.
inline constexpr const char* kArrayOfByte = "types/plc/array-of-byte";
inline constexpr const char* kArrayOfWord = "types/plc/array-of-word";
inline constexpr const char* kArrayOfDword = "types/plc/array-of-dword";
inline constexpr const char* kArrayOfLword = "types/plc/array-of-lword";
inline constexpr const char* kArrayOfSint = "types/plc/array-of-sint";
inline constexpr const char* kArrayOfUsint = "types/plc/array-of-usint";
inline constexpr const char* kArrayOfInt = "types/plc/array-of-int";
inline constexpr const char* kArrayOfUint = "types/plc/array-of-uint";
inline constexpr const char* kArrayOfDint = "types/plc/array-of-dint";
inline constexpr const char* kArrayOfUdint = "types/plc/array-of-udint";
inline constexpr const char* kArrayOfLint = "types/plc/array-of-lint";
inline constexpr const char* kArrayOfUlint = "types/plc/array-of-ulint";
inline constexpr const char* kArrayOfReal = "types/plc/array-of-real";
inline constexpr const char* kArrayOfLreal = "types/plc/array-of-lreal";

}  // namespace plc

// The primary address of a Variant type; nullptr for "flatbuffers", whose
// node type is the schema of its buffer, and for out-of-range values.
inline const char* typeAddressOf(VariantType type) {
// The table is positional: the value column is dropped, so the rows must stand in the order of the
// enum's values, from 0 without gaps. Surplus rows fail to compile, but missing ones leave nullptr
// at the end.
#define ORVANE_TYPE_ADDRESS(type, value, name, heap, elementSize, constant, address) address,
  static constexpr const char* kAddresses[kVariantTypeCount] = {ORVANE_VARIANT_TYPES(ORVANE_TYPE_ADDRESS)};
#undef ORVANE_TYPE_ADDRESS
  // Signed, so that a negative value fails the lower bound test.
  const auto index = static_cast<int32_t>(type);
  // The count itself is already out of range. Callers must test for nullptr before making a
  // std::string of the result.
  return index >= 0 && index < kVariantTypeCount ? kAddresses[index] : nullptr;
}

}  // namespace orvane::type_address
