// Type addresses: the names under which the middleware knows the node type of
// each Variant type, and the PLC data types beside them.
#pragma once

#include "variant/variant.h"

namespace orvane::type_address {

inline constexpr const char* kUnknown = "types/orvane/unknown";
inline constexpr const char* kBool8 = "types/orvane/bool8";
inline constexpr const char* kInt8 = "types/orvane/int8";
inline constexpr const char* kUInt8 = "types/orvane/uint8";
inline constexpr const char* kInt16 = "types/orvane/int16";
inline constexpr const char* kUInt16 = "types/orvane/uint16";
inline constexpr const char* kInt32 = "types/orvane/int32";
inline constexpr const char* kUInt32 = "types/orvane/uint32";
inline constexpr const char* kInt64 = "types/orvane/int64";
inline constexpr const char* kUInt64 = "types/orvane/uint64";
// The floating-point addresses carry their width, while the enumerators they pair with are called
// Float and Double, so a search for the enumerator's name does not lead here.
inline constexpr const char* kFloat32 = "types/orvane/float32";
inline constexpr const char* kFloat64 = "types/orvane/float64";
// A second name of "double"; kFloat64 is the primary one.
inline constexpr const char* kDouble = "types/orvane/double";
inline constexpr const char* kString = "types/orvane/string";
// Raw, like unknown and empty, has no array address below.
inline constexpr const char* kRaw = "types/orvane/raw";
inline constexpr const char* kTimestamp = "types/orvane/timestamp";
inline constexpr const char* kEmpty = "types/orvane/empty";

// Each array type has a complete literal of its own. Nothing builds it from the element's address,
// so a changed element address has to be changed here by hand as well.
inline constexpr const char* kArrayOfBool8 = "types/orvane/array-of-bool8";
inline constexpr const char* kArrayOfInt8 = "types/orvane/array-of-int8";
inline constexpr const char* kArrayOfUInt8 = "types/orvane/array-of-uint8";
inline constexpr const char* kArrayOfInt16 = "types/orvane/array-of-int16";
inline constexpr const char* kArrayOfUInt16 = "types/orvane/array-of-uint16";
inline constexpr const char* kArrayOfInt32 = "types/orvane/array-of-int32";
inline constexpr const char* kArrayOfUInt32 = "types/orvane/array-of-uint32";
inline constexpr const char* kArrayOfInt64 = "types/orvane/array-of-int64";
inline constexpr const char* kArrayOfUInt64 = "types/orvane/array-of-uint64";
inline constexpr const char* kArrayOfFloat32 = "types/orvane/array-of-float32";
inline constexpr const char* kArrayOfFloat64 = "types/orvane/array-of-float64";
// A second name of "ardouble"; kArrayOfFloat64 is the primary one.
inline constexpr const char* kArrayOfDouble = "types/orvane/array-of-double";
inline constexpr const char* kArrayOfString = "types/orvane/array-of-string";
inline constexpr const char* kArrayOfTimestamp = "types/orvane/array-of-timestamp";

namespace plc {

// typeAddressOf returns none of the addresses in this namespace: a Variant of type Int16 gives
// "types/orvane/int16", never "types/plc/int". Code that wants a PLC type has to name its constant
// directly.
inline constexpr const char* kBit = "types/plc/bit";
inline constexpr const char* kBool = "types/plc/bool";
inline constexpr const char* kByte = "types/plc/byte";
inline constexpr const char* kWord = "types/plc/word";
inline constexpr const char* kDword = "types/plc/dword";
inline constexpr const char* kLword = "types/plc/lword";
inline constexpr const char* kSint = "types/plc/sint";
inline constexpr const char* kUsint = "types/plc/usint";
// In the IEC 61131-3 naming used here, INT is 16 bits wide and DINT 32, so the counterpart of a
// C++ int32_t is kDint, not kInt.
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
// The enclosing namespace has a kString too. Inside plc the unqualified name means this one,
// "types/plc/string"; outside it, the qualifier decides which address is used.
inline constexpr const char* kString = "types/plc/string";
inline constexpr const char* kWstring = "types/plc/wstring";
inline constexpr const char* kTimeOfDay = "types/plc/time-of-day";
inline constexpr const char* kDateAndTime = "types/plc/date-and-time";

// Arrays exist only for the types from byte to lreal. Bit, bool, the time and date types and both
// string types have a scalar address alone.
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
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a VariantType added without an address. A default would silence that and let the new type end
  // as nullptr unnoticed.
  switch (type) {
    case VariantType::Unknown:
      return kUnknown;
    case VariantType::Bool8:
      return kBool8;
    case VariantType::Int8:
      return kInt8;
    case VariantType::UInt8:
      return kUInt8;
    case VariantType::Int16:
      return kInt16;
    case VariantType::UInt16:
      return kUInt16;
    case VariantType::Int32:
      return kInt32;
    case VariantType::UInt32:
      return kUInt32;
    case VariantType::Int64:
      return kInt64;
    case VariantType::UInt64:
      return kUInt64;
    case VariantType::Float:
      return kFloat32;
    // Yields "types/orvane/float64", never "types/orvane/double". Code that maps an address back
    // to a Variant type has to compare with both names, since this direction shows only one of
    // them.
    case VariantType::Double:
      return kFloat64;
    case VariantType::String:
      return kString;
    case VariantType::ArBool8:
      return kArrayOfBool8;
    case VariantType::ArInt8:
      return kArrayOfInt8;
    case VariantType::ArUInt8:
      return kArrayOfUInt8;
    case VariantType::ArInt16:
      return kArrayOfInt16;
    case VariantType::ArUInt16:
      return kArrayOfUInt16;
    case VariantType::ArInt32:
      return kArrayOfInt32;
    case VariantType::ArUInt32:
      return kArrayOfUInt32;
    case VariantType::ArInt64:
      return kArrayOfInt64;
    case VariantType::ArUInt64:
      return kArrayOfUInt64;
    case VariantType::ArFloat:
      return kArrayOfFloat32;
    // As with the scalar, the result is "types/orvane/array-of-float64" and kArrayOfDouble is
    // never returned.
    case VariantType::ArDouble:
      return kArrayOfFloat64;
    case VariantType::ArString:
      return kArrayOfString;
    case VariantType::Raw:
      return kRaw;
    case VariantType::Timestamp:
      return kTimestamp;
    case VariantType::ArTimestamp:
      return kArrayOfTimestamp;
    // Empty and Unknown stay distinct: each has its own address, and neither gives nullptr.
    case VariantType::Empty:
      return kEmpty;
    // Listed although it has no address, so that the omission is explicit and the
    // unhandled-enumerator warning stays quiet. The break leads to the shared return below.
    case VariantType::Flatbuffers:
      break;
  }
  // An integer cast to VariantType that matches no case also arrives here; without this return the
  // function would run off its end, which is undefined behaviour. Callers must test for null
  // before making a std::string of the result. Any other result points to a string literal, which
  // lives as long as the program and must not be freed.
  return nullptr;
}

}  // namespace orvane::type_address
