#include "variant/from_js.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "addon/raise_failure.h"
#include "variant/allocation_guard.h"

namespace addon {
namespace {

using orvane::Variant;
using orvane::VariantType;

double doubleReading(napi_env env, napi_value value) {
  double out = 0;
  napi_get_value_double(env, value, &out);
  return out;
}

bool isScalarType(VariantType type) { return type >= VariantType::Bool8 && type <= VariantType::Double; }

// A number as an integer of type T. Fractions are truncated toward zero;
// NaN and numbers outside T's range are refused: wrapping them modulo 2^32
// or reading NaN as 0 would hand the node another value than the one
// written and still report success. Single values and array elements
// follow the same rule.
template <typename T>
OvResult integerOf(double number, T& out) {
  if (std::isnan(number)) return OV_INVALID_VALUE;
  const double whole = std::trunc(number);
  // Both bounds are 0 or powers of two, so they are exact as doubles.
  const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
  const double beyond = std::ldexp(1.0, std::numeric_limits<T>::digits);
  if (whole < lowest) return OV_LIMIT_MIN;
  if (whole >= beyond) return OV_LIMIT_MAX;
  out = static_cast<T>(whole);
  return OV_OK;
}

// Stores `number` as the integer type `requested`, of C++ type T.
template <typename T>
OvResult setInteger(double number, VariantType requested, Variant& out) {
  T value{};
  OvResult result = integerOf(number, value);
  if (ovIsBad(result)) return result;
  if constexpr (std::is_same_v<T, int64_t>) {
    return out.setInt64(value);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return out.setUInt64(value);
  } else {
    result =
        std::is_signed_v<T> ? out.setInt32(static_cast<int32_t>(value)) : out.setUInt32(static_cast<uint32_t>(value));
    if (ovIsBad(result) || sizeof(T) == 4) return result;
    return out.convertTo(requested);
  }
}

// A number requested as "uint64" is taken only when it is an exact unsigned
// 64-bit integer: unlike the narrower types, a fraction is refused with
// OV_INVALID_VALUE rather than truncated. Every double from 2^53 up is
// integral, so such numbers are taken exactly as the double holds them.
OvResult setUInt64FromNumber(double number, Variant& out) {
  if (std::trunc(number) != number) return OV_INVALID_VALUE;  // also NaN
  return setInteger<uint64_t>(number, VariantType::UInt64, out);
}

// Timestamps count 100 ns ticks from 1601 in an unsigned 64-bit number. A
// Date outside that range, or an invalid Date (NaN time value), has no
// timestamp: storing the wrapped or truncated tick count would silently
// move it to another point in time, so it is refused instead.
OvResult timestampOfDate(double unixMs, uint64_t& ticks) {
  constexpr double kFirstMs = -static_cast<double>(orvane::kUnixEpochMsFrom1601);
  // (2^64 - 1) / 10000 whole milliseconds from 1601, less the offset to 1970.
  constexpr double kLastMs = 1844674407370955.0 - static_cast<double>(orvane::kUnixEpochMsFrom1601);
  if (std::isnan(unixMs)) return OV_INVALID_VALUE;
  if (unixMs < kFirstMs) return OV_LIMIT_MIN;
  if (unixMs > kLastMs) return OV_LIMIT_MAX;
  ticks = orvane::unixMsToTimestamp(unixMs);
  return OV_OK;
}

double dateTimeValue(napi_env env, napi_value value) {
  double out = 0;
  napi_get_date_value(env, value, &out);
  return out;
}

// The UTF-8 text of a string, written straight into the Variant's buffer.
OvResult setStringOf(napi_env env, napi_value value, Variant& out) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) {
    addon::raiseFailure(env);
    return out.setString("");
  }
  OvResult result = out.setBuffer(VariantType::String, length + 1);
  if (ovIsBad(result)) return result;
  napi_get_value_string_utf8(env, value, static_cast<char*>(out.data()), length + 1, &length);
  return OV_OK;
}

napi_value coerced(napi_status (*coerce)(napi_env, napi_value, napi_value*), napi_env env, napi_value value) {
  napi_value out = nullptr;
  if (coerce(env, value, &out) != napi_ok) addon::raiseFailure(env);
  return out;
}

bool toBoolean(napi_env env, napi_value value) {
  bool out = false;
  napi_value coercedValue = coerced(napi_coerce_to_bool, env, value);
  if (coercedValue != nullptr) napi_get_value_bool(env, coercedValue, &out);
  return out;
}

// The integer, float and double rows shared by numbers and strings; `number`
// is the value itself or its ToNumber coercion.
OvResult fromNumeric(double number, VariantType requested, Variant& out) {
  switch (requested) {
    case VariantType::Int8:
      return setInteger<int8_t>(number, requested, out);
    case VariantType::Int16:
      return setInteger<int16_t>(number, requested, out);
    case VariantType::UInt8:
      return setInteger<uint8_t>(number, requested, out);
    case VariantType::UInt16:
      return setInteger<uint16_t>(number, requested, out);
    case VariantType::Int32:
      return setInteger<int32_t>(number, requested, out);
    case VariantType::UInt32:
      return setInteger<uint32_t>(number, requested, out);
    case VariantType::Int64:
      return setInteger<int64_t>(number, requested, out);
    case VariantType::Float:
      // IEEE conversion: finite doubles beyond the float range become infinite.
      return out.setFloat(static_cast<float>(number));
    case VariantType::Double:
      return out.setDouble(number);
    default:
      return OV_TYPE_MISMATCH;
  }
}

OvResult fromJsNumber(napi_env env, napi_value value, VariantType requested, Variant& out) {
  switch (requested) {
    case VariantType::Unknown:
      return out.setDouble(doubleReading(env, value));
    case VariantType::Bool8:
      return out.setBool8(toBoolean(env, value));
    case VariantType::UInt64:
      return setUInt64FromNumber(doubleReading(env, value), out);
    case VariantType::String:
      return setStringOf(env, coerced(napi_coerce_to_string, env, value), out);
    default:
      return fromNumeric(doubleReading(env, value), requested, out);
  }
}

OvResult fromJsBoolean(napi_env env, napi_value value, VariantType requested, Variant& out) {
  bool flag = false;
  napi_get_value_bool(env, value, &flag);
  if (requested == VariantType::String) return out.setString(flag ? "true" : "false");
  if (requested == VariantType::Unknown || requested == VariantType::Bool8) return out.setBool8(flag);
  if (!isScalarType(requested)) return OV_TYPE_MISMATCH;
  OvResult result = out.setBool8(flag);
  return ovIsBad(result) ? result : out.convertTo(requested);
}

// True when the text of `value` is exactly "NaN".
bool isNaNText(napi_env env, napi_value value) {
  char text[5] = {};  // one more than "NaN" and its NUL: a longer text does not match
  size_t length = 0;
  napi_get_value_string_utf8(env, value, text, sizeof text, &length);
  return length == 3 && std::strcmp(text, "NaN") == 0;
}

OvResult fromJsString(napi_env env, napi_value value, VariantType requested, Variant& out) {
  switch (requested) {
    case VariantType::Unknown:
    case VariantType::String:
      return setStringOf(env, value, out);
    case VariantType::Bool8:
      return out.setBool8(toBoolean(env, value));
    case VariantType::UInt64:
      return OV_UNSUPPORTED;
    default: {
      if (!isScalarType(requested)) return OV_TYPE_MISMATCH;
      const double number = doubleReading(env, coerced(napi_coerce_to_number, env, value));
      // Text that reads as no number ("abc", "12abc") is refused rather than
      // stored as NaN, or as 0 in an integer type; only the text "NaN" is NaN.
      if (std::isnan(number) && !isNaNText(env, value)) return OV_INVALID_VALUE;
      return fromNumeric(number, requested, out);
    }
  }
}

bool isNegativeBigInt(napi_env env, napi_value value) {
  int signBit = 0;
  size_t wordCount = 1;  // the sign comes with the low-order word
  uint64_t word = 0;
  napi_get_value_bigint_words(env, value, &signBit, &wordCount, &word);
  return signBit != 0;
}

// A BigInt read losslessly, or refused on the side of T's range it lies
// beyond: keeping only its low-order 64 bits would store another number.
template <typename T>
OvResult bigIntOf(napi_env env, napi_value value, T& out) {
  bool lossless = false;
  if constexpr (std::is_signed_v<T>) {
    napi_get_value_bigint_int64(env, value, &out, &lossless);
  } else {
    napi_get_value_bigint_uint64(env, value, &out, &lossless);
  }
  if (lossless) return OV_OK;
  return isNegativeBigInt(env, value) ? OV_LIMIT_MIN : OV_LIMIT_MAX;
}

// "timestamp" takes any tick count from 0 to the largest unsigned 64-bit one.
OvResult fromJsBigInt(napi_env env, napi_value value, VariantType requested, Variant& out) {
  if (requested == VariantType::Int64) {
    int64_t signedValue = 0;
    OvResult result = bigIntOf(env, value, signedValue);
    return ovIsBad(result) ? result : out.setInt64(signedValue);
  }
  if (requested == VariantType::UInt64 || requested == VariantType::Timestamp) {
    uint64_t unsignedValue = 0;
    OvResult result = bigIntOf(env, value, unsignedValue);
    if (ovIsBad(result)) return result;
    return requested == VariantType::UInt64 ? out.setUInt64(unsignedValue) : out.setTimestamp(unsignedValue);
  }
  return OV_TYPE_MISMATCH;
}

OvResult fromJsDate(napi_env env, napi_value value, VariantType requested, Variant& out) {
  if (requested != VariantType::Unknown && requested != VariantType::Timestamp) return OV_TYPE_MISMATCH;
  uint64_t ticks = 0;
  OvResult result = timestampOfDate(dateTimeValue(env, value), ticks);
  if (ovIsBad(result)) return result;
  return out.setTimestamp(ticks);
}

bool isDate(napi_env env, napi_value value) {
  bool out = false;
  napi_is_date(env, value, &out);
  return out;
}

napi_valuetype typeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (value != nullptr) napi_typeof(env, value, &type);
  return type;
}

// The element type that an untyped array's first element selects.
VariantType inferredArrayType(napi_env env, napi_value first) {
  switch (typeOf(env, first)) {
    case napi_number:
      return VariantType::ArDouble;
    case napi_boolean:
      return VariantType::ArBool8;
    case napi_string:
      return VariantType::ArString;
    case napi_object:
      return isDate(env, first) ? VariantType::ArTimestamp : VariantType::Unknown;
    default:
      return VariantType::Unknown;
  }
}

napi_value elementAt(napi_env env, napi_value array, uint32_t index) {
  napi_value element = nullptr;
  if (napi_get_element(env, array, index, &element) != napi_ok) addon::raiseFailure(env);
  return element;
}

// Packs one element of a numeric, boolean, BigInt or Date array into `slot`
// (element size bytes, host order). Numbers and BigInts are range-checked
// as single values are.
OvResult packElement(napi_env env, napi_value element, VariantType type, uint8_t* slot) {
  const napi_valuetype kind = typeOf(env, element);
  auto store = [slot](auto value) {
    std::memcpy(slot, &value, sizeof value);
    return OV_OK;
  };
  auto storeInteger = [&](auto value) {
    OvResult result = integerOf(doubleReading(env, element), value);
    return ovIsBad(result) ? result : store(value);
  };
  auto storeBigInt = [&](auto value) {
    OvResult result = bigIntOf(env, element, value);
    return ovIsBad(result) ? result : store(value);
  };
  switch (type) {
    case VariantType::ArBool8: {
      if (kind != napi_boolean) return OV_TYPE_MISMATCH;
      bool flag = false;
      napi_get_value_bool(env, element, &flag);
      return store(static_cast<uint8_t>(flag ? 1 : 0));
    }
    case VariantType::ArInt8:
    case VariantType::ArInt16:
    case VariantType::ArInt32:
    case VariantType::ArUInt8:
    case VariantType::ArUInt16:
    case VariantType::ArUInt32:
    case VariantType::ArFloat:
    case VariantType::ArDouble:
      if (kind != napi_number) return OV_TYPE_MISMATCH;
      switch (type) {
        case VariantType::ArInt8:
          return storeInteger(int8_t{});
        case VariantType::ArInt16:
          return storeInteger(int16_t{});
        case VariantType::ArInt32:
          return storeInteger(int32_t{});
        case VariantType::ArUInt8:
          return storeInteger(uint8_t{});
        case VariantType::ArUInt16:
          return storeInteger(uint16_t{});
        case VariantType::ArUInt32:
          return storeInteger(uint32_t{});
        case VariantType::ArFloat:
          return store(static_cast<float>(doubleReading(env, element)));
        default:
          return store(doubleReading(env, element));
      }
    case VariantType::ArInt64:
    case VariantType::ArUInt64:
      if (kind != napi_bigint) return OV_TYPE_MISMATCH;
      return type == VariantType::ArInt64 ? storeBigInt(int64_t{}) : storeBigInt(uint64_t{});
    case VariantType::ArTimestamp: {
      if (kind != napi_object || !isDate(env, element)) return OV_TYPE_MISMATCH;
      uint64_t ticks = 0;
      OvResult result = timestampOfDate(dateTimeValue(env, element), ticks);
      if (ovIsBad(result)) return result;
      return store(ticks);
    }
    default:
      return OV_TYPE_MISMATCH;
  }
}

bool isPackedArrayType(VariantType type) {
  return (type >= VariantType::ArBool8 && type <= VariantType::ArDouble) || type == VariantType::ArTimestamp;
}

// "arstring": the texts back to back, each cut at its first NUL and followed
// by one, exactly as setArrayOfStrings lays them out.
OvResult fromStringArray(napi_env env, napi_value array, uint32_t length, Variant& out) {
  std::string packed;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = elementAt(env, array, i);
    if (typeOf(env, element) != napi_string) return OV_TYPE_MISMATCH;
    size_t textLength = 0;
    napi_get_value_string_utf8(env, element, nullptr, 0, &textLength);
    const size_t start = packed.size();
    packed.resize(start + textLength + 1);
    napi_get_value_string_utf8(env, element, packed.data() + start, textLength + 1, &textLength);
    const void* nul = std::memchr(packed.data() + start, '\0', textLength);
    if (nul != nullptr) packed.resize(static_cast<size_t>(static_cast<const char*>(nul) - packed.data()) + 1);
  }
  if (length == 0) return out.setArrayOfStrings(std::vector<std::string>{});
  return out.setFromBytes(VariantType::ArString, packed.data(), packed.size());
}

OvResult fromJsArray(napi_env env, napi_value array, VariantType requested, Variant& out) {
  uint32_t length = 0;
  napi_get_array_length(env, array, &length);
  if (requested == VariantType::Unknown) {
    if (length == 0) return OV_TYPE_MISMATCH;
    const VariantType inferred = inferredArrayType(env, elementAt(env, array, 0));
    if (inferred == VariantType::Unknown) return OV_TYPE_MISMATCH;
    return fromJsArray(env, array, inferred, out);
  }
  if (requested == VariantType::ArString) return fromStringArray(env, array, length, out);
  if (!isPackedArrayType(requested)) return OV_TYPE_MISMATCH;

  // Reserved, not filled: the length is the script's, and a sparse array
  // fails at its first hole without touching a buffer of its full length.
  const size_t elementSize = orvane::variantElementSize(requested);
  std::vector<uint8_t> packed;
  reserveUpTo(packed, static_cast<size_t>(length) * elementSize);
  for (uint32_t i = 0; i < length; ++i) {
    packed.resize(packed.size() + elementSize);
    OvResult result = packElement(env, elementAt(env, array, i), requested, packed.data() + i * elementSize);
    if (ovIsBad(result)) return result;
  }
  return out.setFromBytes(requested, packed.data(), packed.size());
}

// The Variant type a typed array of `kind` becomes for `requested`, or
// Unknown when the pair is refused.
VariantType typedArrayTarget(napi_typedarray_type kind, VariantType requested) {
  auto only = [requested](VariantType type) {
    return requested == VariantType::Unknown || requested == type ? type : VariantType::Unknown;
  };
  switch (kind) {
    case napi_int8_array:
      return only(VariantType::ArInt8);
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      if (requested == VariantType::Raw || requested == VariantType::Flatbuffers) return requested;
      return only(VariantType::ArUInt8);
    case napi_int16_array:
      return only(VariantType::ArInt16);
    case napi_uint16_array:
      return only(VariantType::ArUInt16);
    case napi_int32_array:
      return only(VariantType::ArInt32);
    case napi_uint32_array:
      return only(VariantType::ArUInt32);
    case napi_float32_array:
      return only(VariantType::ArFloat);
    case napi_float64_array:
      return only(VariantType::ArDouble);
    case napi_bigint64_array:
      return only(VariantType::ArInt64);
    case napi_biguint64_array:
      // A BigUint64Array may carry tick counts.
      if (requested == VariantType::ArTimestamp) return requested;
      return only(VariantType::ArUInt64);
    default:
      return VariantType::Unknown;
  }
}

OvResult fromJsTypedArray(napi_env env, napi_value value, VariantType requested, Variant& out) {
  napi_typedarray_type kind = napi_int8_array;
  size_t length = 0;
  void* first = nullptr;  // already advanced by the view's byte offset
  if (napi_get_typedarray_info(env, value, &kind, &length, &first, nullptr, nullptr) != napi_ok) {
    addon::raiseFailure(env);
    return OV_TYPE_MISMATCH;
  }
  const VariantType target = typedArrayTarget(kind, requested);
  if (target == VariantType::Unknown) return OV_TYPE_MISMATCH;
  return out.setFromBytes(target, first, static_cast<uint64_t>(length) * orvane::variantElementSize(target));
}

}  // namespace

OvResult fromJsValue(Napi::Env env, Napi::Value value, VariantType requested, Variant& out) {
  switch (value.Type()) {
    case napi_undefined:
    case napi_null:
      return OV_OK;
    case napi_number:
      return fromJsNumber(env, value, requested, out);
    case napi_boolean:
      return fromJsBoolean(env, value, requested, out);
    case napi_string:
      return fromJsString(env, value, requested, out);
    case napi_bigint:
      return fromJsBigInt(env, value, requested, out);
    case napi_object:
      if (value.IsArray()) return withoutBadAlloc([&] { return fromJsArray(env, value, requested, out); });
      if (value.IsTypedArray()) return fromJsTypedArray(env, value, requested, out);
      if (isDate(env, value)) return fromJsDate(env, value, requested, out);
      return OV_UNSUPPORTED;  // ArrayBuffer, DataView, Promise, any other object
    case napi_function:
    case napi_external:
      return OV_UNSUPPORTED;
    default:
      return OV_TYPE_MISMATCH;  // symbol
  }
}

}  // namespace addon
