#include "variant/to_js.h"

#include <cstring>
#include <optional>

#include "addon/object_builders.h"
#include "addon/raise_failure.h"

namespace addon {
namespace {

using orvane::Variant;
using orvane::VariantType;

// A fresh ArrayBuffer holding a copy of `bytes` bytes at `data`. A Node.js
// buffer copy allocates its backing store without zero-filling it first, as
// an ArrayBuffer of the same size would: for large values that saves a pass
// over fresh memory. Only its ArrayBuffer is kept. Null with an exception
// pending when Node-API refuses.
napi_value copiedArrayBuffer(Napi::Env env, const void* data, size_t bytes) {
  void* copied = nullptr;
  napi_value copy = nullptr;
  napi_value arrayBuffer = nullptr;
  size_t byteOffset = 0;
  if (napi_create_buffer_copy(env, bytes, data, &copied, &copy) != napi_ok ||
      napi_get_typedarray_info(env, copy, nullptr, nullptr, nullptr, &arrayBuffer, &byteOffset) != napi_ok ||
      byteOffset != 0) {
    addon::raiseFailure(env);
    return nullptr;
  }
  return arrayBuffer;
}

// `count` elements of `kind` over the whole of `arrayBuffer`.
Napi::Value typedArrayOver(Napi::Env env, napi_value arrayBuffer, napi_typedarray_type kind, size_t count) {
  napi_value view = nullptr;
  if (arrayBuffer == nullptr) return Napi::Value();
  if (napi_create_typedarray(env, kind, count, arrayBuffer, 0, &view) != napi_ok) {
    addon::raiseFailure(env);
    return Napi::Value();
  }
  return Napi::Value(env, view);
}

// A fresh ArrayBuffer of exactly the Variant's elements, viewed as `kind`.
Napi::Value typedArrayOf(Napi::Env env, const Variant& variant, napi_typedarray_type kind) {
  // The count is the byte size divided by the element size, rounded down, so trailing bytes that
  // fill no whole element are dropped: 10 bytes of "arint32" give 2 elements and 8 copied bytes.
  const size_t count = static_cast<size_t>(variant.elementCount());
  return typedArrayOver(env, copiedArrayBuffer(env, variant.data(), count * variant.elementSize()), kind, count);
}

// An empty result also serves as the test for "not a typed array". The bool, string and timestamp
// arrays are absent because their elements become booleans, strings and dates, which no typed
// array can hold.
std::optional<napi_typedarray_type> typedArrayKind(VariantType type) {
  switch (type) {
    case VariantType::ArInt8:
      return napi_int8_array;
    case VariantType::ArUInt8:
    case VariantType::Raw:
    case VariantType::Flatbuffers:
      return napi_uint8_array;
    case VariantType::ArInt16:
      return napi_int16_array;
    case VariantType::ArUInt16:
      return napi_uint16_array;
    case VariantType::ArInt32:
      return napi_int32_array;
    case VariantType::ArUInt32:
      return napi_uint32_array;
    case VariantType::ArInt64:
      return napi_bigint64_array;
    case VariantType::ArUInt64:
      return napi_biguint64_array;
    case VariantType::ArFloat:
      return napi_float32_array;
    case VariantType::ArDouble:
      return napi_float64_array;
    default:
      return std::nullopt;
  }
}

// Text up to the first NUL, never past `end`: a buffer without a final NUL
// (a malformed value from a peer) still gives a bounded string. A string
// without any buffer gives "" rather than a pending exception, which would
// surface as an uncaught exception in a subscription or node callback.
Napi::Value boundedString(Napi::Env env, const char* text, const char* end) {
  // Once this test has passed, `end - text` is positive, so the casts below cannot wrap to a huge
  // length.
  if (text == nullptr || text >= end) return Napi::String::New(env, "", 0);
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(end - text));
  const size_t length =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(end - text);
  return Napi::String::New(env, text, length);
}

Napi::Value stringValue(Napi::Env env, const Variant& variant) {
  const char* text = static_cast<const char*>(variant.data());
  // The byte size includes the final NUL that setString adds: "abc" has size 4, and the search
  // stops at index 3. Text after an embedded NUL is therefore cut off. With no buffer, `end` stays
  // null too, so no arithmetic is done on a null pointer.
  return boundedString(env, text, text == nullptr ? nullptr : text + variant.byteSize());
}

Napi::Value boolArray(Napi::Env env, const Variant& variant) {
  const uint64_t count = variant.elementCount();
  const auto* bytes = static_cast<const uint8_t*>(variant.data());
  Napi::Array array = Napi::Array::New(env, static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) array.Set(static_cast<uint32_t>(i), Napi::Boolean::New(env, bytes[i] != 0));
  return array;
}

Napi::Value stringArray(Napi::Env env, const Variant& variant) {
  const uint64_t count = variant.stringCount();
  const char* const* table = variant.stringTable();
  const char* begin = static_cast<const char*>(variant.data());
  // Each entry is bounded by the end of the whole buffer, not by the start of the next entry. For
  // the bytes a, NUL, b, c, NUL the entries start at 0 and 2 and give "a" and "bc".
  const char* end = begin == nullptr ? nullptr : begin + variant.byteSize();
  Napi::Array array = Napi::Array::New(env, static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const char* entry = table != nullptr ? table[i] : nullptr;
    array.Set(static_cast<uint32_t>(i), boundedString(env, entry, end));
  }
  return array;
}

Napi::Value timestampArray(Napi::Env env, const Variant& variant) {
  const uint64_t count = variant.elementCount();
  const auto* bytes = static_cast<const uint8_t*>(variant.data());
  Napi::Array array = Napi::Array::New(env, static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t ticks = 0;
    // Copying the 8 bytes out avoids reading a byte buffer through a uint64_t pointer, which would
    // rest on its alignment and type.
    std::memcpy(&ticks, bytes + i * sizeof ticks, sizeof ticks);
    // The conversion divides whole ticks by 10000, so fractions of a millisecond are lost: 25000
    // ticks count as 2 ms after the 1601 epoch.
    array.Set(static_cast<uint32_t>(i), Napi::Date::New(env, orvane::timestampToUnixMs(ticks)));
  }
  return array;
}

// Reads through the Variant's own getter; its code is not consulted, so NaN
// and infinities pass through while subnormals arrive as 0.
template <typename T>
T through(const Variant& variant, OvResult (Variant::*getter)(T&) const) {
  // Some getters return an error without writing `out`; the zero start keeps the result defined
  // then.
  T out{};
  (variant.*getter)(out);
  return out;
}

}  // namespace

// `number` is written only for Number and Boolean; for Null and Other it keeps what the caller had
// in it.
PlainKind plainJsValue(const Variant& variant, double& number) {
  switch (variant.type()) {
    case VariantType::Bool8:
      number = through(variant, &Variant::getBool8) ? 1 : 0;
      return PlainKind::Boolean;
    case VariantType::Int8:
      number = through(variant, &Variant::getInt8);
      return PlainKind::Number;
    case VariantType::UInt8:
      number = through(variant, &Variant::getUInt8);
      return PlainKind::Number;
    case VariantType::Int16:
      number = through(variant, &Variant::getInt16);
      return PlainKind::Number;
    case VariantType::UInt16:
      number = through(variant, &Variant::getUInt16);
      return PlainKind::Number;
    case VariantType::Int32:
      number = through(variant, &Variant::getInt32);
      return PlainKind::Number;
    case VariantType::UInt32:
      number = through(variant, &Variant::getUInt32);
      return PlainKind::Number;
    case VariantType::Float:
      // Widening is exact, so the float nearest 0.1 arrives as 0.10000000149011612 rather than
      // 0.1.
      number = static_cast<double>(through(variant, &Variant::getFloat));
      return PlainKind::Number;
    case VariantType::Double:
      number = through(variant, &Variant::getDouble);
      return PlainKind::Number;
    // A double holds integers exactly only up to 2^53, so the 64-bit types are left to toJsValue,
    // which makes BigInts of them.
    case VariantType::Int64:
    case VariantType::UInt64:
    case VariantType::String:
    case VariantType::Timestamp:
    case VariantType::ArBool8:
    case VariantType::ArString:
    case VariantType::ArTimestamp:
      return PlainKind::Other;
    default:
      // A type found neither in this switch nor in typedArrayKind becomes null without an error,
      // so a new VariantType needs an entry in one of them.
      return typedArrayKind(variant.type()) ? PlainKind::Other : PlainKind::Null;
  }
}

Napi::Value toJsValue(Napi::Env env, const Variant& variant) {
  // This has to come first: plainJsValue reports these types as Other, and the second switch would
  // then let them fall through to null.
  if (std::optional<napi_typedarray_type> kind = typedArrayKind(variant.type())) {
    return typedArrayOf(env, variant, *kind);
  }
  double number = 0;
  switch (plainJsValue(variant, number)) {
    case PlainKind::Number:
      return Napi::Number::New(env, number);
    case PlainKind::Boolean:
      return Napi::Boolean::New(env, number != 0);
    case PlainKind::Null:
      return env.Null();
    case PlainKind::Other:
      break;
  }
  // Each type that plainJsValue lists by name as Other needs its case here.
  switch (variant.type()) {
    case VariantType::Int64:
      return Napi::BigInt::New(env, through(variant, &Variant::getInt64));
    case VariantType::UInt64:
      return Napi::BigInt::New(env, through(variant, &Variant::getUInt64));
    case VariantType::String:
      return stringValue(env, variant);
    case VariantType::Timestamp:
      return Napi::Date::New(env, orvane::timestampToUnixMs(through(variant, &Variant::getUInt64)));
    case VariantType::ArBool8:
      return boolArray(env, variant);
    case VariantType::ArString:
      return stringArray(env, variant);
    case VariantType::ArTimestamp:
      return timestampArray(env, variant);
    default:  // the typed arrays are handled above
      break;
  }
  return env.Null();
}

Napi::Object toJsTypedValue(const ObjectBuilders& builders, Napi::Env env, const Variant& variant) {
  return builders.typedValue(env, toJsValue(env, variant), Napi::String::New(env, variant.typeName()))
      .As<Napi::Object>();
}

Napi::Object toJsJsonValue(const ObjectBuilders& builders, Napi::Env env, std::string_view json) {
  return builders.typedValue(env, Napi::String::New(env, json.data(), json.size()), Napi::String::New(env, "string"))
      .As<Napi::Object>();
}

}  // namespace addon
