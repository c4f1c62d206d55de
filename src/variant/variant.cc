#include "variant/variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace orvane {

namespace {

// Float-to-float narrowing beyond the target range is only well defined
// (it gives an infinity) under IEEE 754 arithmetic.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "IEEE 754 floating point is required");

struct TypeInfo {
  int32_t value;
  const char* name;
  bool heap;
  size_t elementSize;
};

#define ORVANE_VARIANT_TYPE_INFO(type, value, name, heap, elementSize, ...) {value, name, heap, elementSize},
// Indexed by the VariantType value.
constexpr TypeInfo kTypes[kVariantTypeCount] = {ORVANE_VARIANT_TYPES(ORVANE_VARIANT_TYPE_INFO)};
#undef ORVANE_VARIANT_TYPE_INFO

constexpr bool rowsInValueOrder() {
  for (int32_t i = 0; i < kVariantTypeCount; ++i) {
    if (kTypes[i].value != i) return false;
  }
  return true;
}
static_assert(rowsInValueOrder(), "the rows of ORVANE_VARIANT_TYPES must be in value order, without gaps");

struct TypeAlias {
  const char* name;
  VariantType type;
};

constexpr TypeAlias kAliases[] = {
    {"float32", VariantType::Float},
    {"float64", VariantType::Double},
    {"arfloat32", VariantType::ArFloat},
    {"arfloat64", VariantType::ArDouble},
};

const TypeInfo* typeInfo(VariantType type) {
  const auto index = static_cast<int32_t>(type);
  return index >= 0 && index < kVariantTypeCount ? &kTypes[index] : nullptr;
}

bool isKnownType(VariantType type) { return typeInfo(type) != nullptr; }

// Zero-filled, from the global array new that the middleware library shares.
uint8_t* allocateBytes(uint64_t count) {
  if (count > std::numeric_limits<size_t>::max()) return nullptr;
  return new (std::nothrow) uint8_t[static_cast<size_t>(count)]();
}

char** allocateStringTable(uint64_t count) {
  if (count > std::numeric_limits<size_t>::max() / sizeof(char*)) return nullptr;
  return new (std::nothrow) char*[static_cast<size_t>(count)]();
}

// How a converting getter sees the stored value.
enum class SourceKind { Bool, Signed, Unsigned, Floating, None };

SourceKind sourceKind(VariantType type) {
  switch (type) {
    case VariantType::Bool8:
      return SourceKind::Bool;
    case VariantType::Int8:
    case VariantType::Int16:
    case VariantType::Int32:
    case VariantType::Int64:
      return SourceKind::Signed;
    case VariantType::UInt8:
    case VariantType::UInt16:
    case VariantType::UInt32:
    case VariantType::UInt64:
    case VariantType::Timestamp:
      return SourceKind::Unsigned;
    case VariantType::Float:
    case VariantType::Double:
      return SourceKind::Floating;
    default:
      return SourceKind::None;
  }
}

// The value slot keeps its value in its low-order bytes (host order).
template <typename T>
T loadSlot(uint64_t bits) {
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

template <typename T>
uint64_t storeSlot(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  return bits;
}

int64_t signedSource(VariantType type, uint64_t bits) {
  switch (type) {
    case VariantType::Int8:
      return loadSlot<int8_t>(bits);
    case VariantType::Int16:
      return loadSlot<int16_t>(bits);
    case VariantType::Int32:
      return loadSlot<int32_t>(bits);
    default:
      return loadSlot<int64_t>(bits);
  }
}

constexpr double powerOfTwo(int exponent) {
  double value = 1.0;
  while (exponent-- > 0) value *= 2.0;
  return value;
}

// x truncates into the integer type T when lower <= x < upper. Fractions just
// below `lower` would too, but they are inexact and so invalid either way.
// Powers of two are exact in both floating types.
template <typename T>
struct TruncationRange {
  static constexpr double upper = powerOfTwo(std::numeric_limits<T>::digits);
  static constexpr double lower = std::is_signed_v<T> ? -upper : 0.0;

  static bool contains(double x) { return x >= lower && x < upper; }
};

// Truncation toward zero that is defined for every input: NaN gives 0 and
// values beyond the range saturate. Callers report those inputs as invalid,
// so the saturated number is only what lands in the output.
template <typename T, typename F>
T truncateSaturating(F x) {
  using Range = TruncationRange<T>;
  const double wide = static_cast<double>(x);
  if (std::isnan(wide)) return 0;
  if (wide >= Range::upper) return std::numeric_limits<T>::max();
  if (wide <= Range::lower) return std::numeric_limits<T>::min();
  return static_cast<T>(x);
}

template <typename T, typename F>
OvResult integerFromFloating(F x, T& out) {
  out = truncateSaturating<T>(x);
  // The range check catches NaN and the saturated ends that round back to x
  // (2^63 for int64); the round trip catches fractions.
  if (!TruncationRange<T>::contains(static_cast<double>(x)) || static_cast<F>(out) != x) return OV_INVALID_VALUE;
  return OV_OK;
}

template <typename T>
OvResult integerFromSigned(int64_t v, T& out) {
  if constexpr (std::is_signed_v<T>) {
    if (v > static_cast<int64_t>(std::numeric_limits<T>::max())) return OV_LIMIT_MAX;
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min())) return OV_LIMIT_MIN;
  } else {
    if (v < 0) return OV_LIMIT_MIN;
    if (static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return OV_LIMIT_MAX;
  }
  out = static_cast<T>(v);
  return OV_OK;
}

template <typename T>
OvResult integerFromUnsigned(uint64_t v, T& out) {
  if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return OV_LIMIT_MAX;
  out = static_cast<T>(v);
  return OV_OK;
}

template <typename T>
OvResult integerFrom(VariantType type, uint64_t bits, T& out) {
  switch (sourceKind(type)) {
    case SourceKind::Bool:
      out = loadSlot<uint8_t>(bits) != 0 ? 1 : 0;
      return OV_OK;
    case SourceKind::Signed:
      return integerFromSigned(signedSource(type, bits), out);
    case SourceKind::Unsigned:
      return integerFromUnsigned(bits, out);
    case SourceKind::Floating:
      if (type == VariantType::Float) return integerFromFloating(loadSlot<float>(bits), out);
      return integerFromFloating(loadSlot<double>(bits), out);
    case SourceKind::None:
      break;
  }
  return OV_TYPE_MISMATCH;
}

template <typename F>
OvResult floatingFrom(VariantType type, uint64_t bits, F& out) {
  F value;
  switch (sourceKind(type)) {
    case SourceKind::Bool:
      value = loadSlot<uint8_t>(bits) != 0 ? 1 : 0;
      break;
    case SourceKind::Signed:
      value = static_cast<F>(signedSource(type, bits));
      break;
    case SourceKind::Unsigned:
      value = static_cast<F>(bits);
      break;
    case SourceKind::Floating:
      value =
          type == VariantType::Float ? static_cast<F>(loadSlot<float>(bits)) : static_cast<F>(loadSlot<double>(bits));
      break;
    default:
      return OV_TYPE_MISMATCH;
  }
  out = value;
  switch (std::fpclassify(value)) {
    case FP_INFINITE:
    case FP_NAN:
      return OV_INVALID_VALUE;
    case FP_ZERO:
    case FP_SUBNORMAL:
      out = 0;
      return OV_OK;
    default:
      return OV_OK;
  }
}

// Converts through the getter of `target` and stores the result in a fresh slot.
template <typename T>
OvResult convertedSlot(const Variant& variant, OvResult (Variant::*getter)(T&) const, uint64_t& bits) {
  T out{};
  const OvResult result = (variant.*getter)(out);
  if (ovIsBad(result)) return result;
  bits = storeSlot(out);
  return OV_OK;
}

// Strings of an "arstring" end at their first NUL.
uint64_t textLength(std::string_view text) {
  const auto nul = text.find('\0');
  return nul == std::string_view::npos ? text.size() : nul;
}

template <typename Text>
uint64_t stringsByteCount(const std::vector<Text>& texts) {
  uint64_t total = 0;
  for (const Text& text : texts) total += textLength(text) + 1;
  return total;
}

// Copies the strings back to back into a zeroed buffer sized by
// stringsByteCount, so that each keeps the NUL already there after it.
template <typename Text>
void copyStrings(const std::vector<Text>& texts, char* buffer, char** table) {
  uint64_t position = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text(texts[i]);
    const uint64_t length = textLength(text);
    std::memcpy(buffer + position, text.data(), static_cast<size_t>(length));
    table[i] = buffer + position;
    position += length + 1;
  }
}

// One entry per NUL byte of a NUL-terminated buffer: the first at its start,
// each later one just after a NUL. Null when the table cannot be allocated.
char** indexStrings(char* buffer, uint64_t size, uint64_t& count) {
  count = 0;
  for (uint64_t i = 0; i < size; ++i) count += buffer[i] == '\0' ? 1 : 0;
  char** table = allocateStringTable(count);
  if (table == nullptr) return nullptr;
  uint64_t entry = 0;
  table[entry++] = buffer;
  for (uint64_t i = 0; i + 1 < size; ++i) {
    if (buffer[i] == '\0') table[entry++] = buffer + i + 1;
  }
  return table;
}

// Failures leave the Variant cleared ("unknown").
OvResult clearedWith(Variant& variant, OvResult code) {
  variant.clear();
  return code;
}

}  // namespace

const char* variantTypeName(VariantType type) {
  const TypeInfo* info = typeInfo(type);
  return info ? info->name : "";
}

VariantType variantTypeFromName(std::string_view name) {
  for (int32_t i = 0; i < kVariantTypeCount; ++i) {
    if (name == kTypes[i].name) return static_cast<VariantType>(i);
  }
  for (const TypeAlias& alias : kAliases) {
    if (name == alias.name) return alias.type;
  }
  return VariantType::Unknown;
}

bool isHeapType(VariantType type) {
  const TypeInfo* info = typeInfo(type);
  return info && info->heap;
}

size_t variantElementSize(VariantType type) {
  const TypeInfo* info = typeInfo(type);
  return info ? info->elementSize : 1;
}

double timestampToUnixMs(uint64_t ticks) {
  // ticks / 10000 is below 2^51, so neither the cast nor the subtraction overflows.
  return static_cast<double>(static_cast<int64_t>(ticks / 10000) - kUnixEpochMsFrom1601);
}

uint64_t unixMsToTimestamp(double unixMs) {
  // A plain cast is undefined for NaN and for values outside int64; here NaN
  // gives 0 and out-of-range values saturate at the int64 limits, after
  // which the documented wrap-around arithmetic applies as usual.
  const int64_t ms = truncateSaturating<int64_t>(unixMs);
  return (static_cast<uint64_t>(ms) + static_cast<uint64_t>(kUnixEpochMsFrom1601)) * 10000u;
}

Variant::Variant(const Variant& other) { assign(other); }

Variant& Variant::operator=(const Variant& other) {
  assign(other);
  return *this;
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_),
      value_(other.value_),
      size_(other.size_),
      borrowed_(other.borrowed_),
      stringTable_(other.stringTable_),
      stringCount_(other.stringCount_) {
  other.type_ = VariantType::Unknown;
  other.value_.bits = 0;
  other.size_ = 0;
  other.borrowed_ = false;
  other.stringTable_ = nullptr;
  other.stringCount_ = 0;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    clear();
    std::swap(type_, other.type_);
    std::swap(value_, other.value_);
    std::swap(size_, other.size_);
    std::swap(borrowed_, other.borrowed_);
    std::swap(stringTable_, other.stringTable_);
    std::swap(stringCount_, other.stringCount_);
  }
  return *this;
}

Variant::~Variant() { clear(); }

// Also resets the type and the string count, so that a cleared Variant is
// indistinguishable from a fresh one and never claims strings it lost.
void Variant::clear() noexcept {
  if (isHeapType(type_) && !borrowed_) delete[] value_.buffer;
  delete[] stringTable_;
  type_ = VariantType::Unknown;
  value_.bits = 0;
  size_ = 0;
  borrowed_ = false;
  stringTable_ = nullptr;
  stringCount_ = 0;
}

OvResult Variant::assign(const Variant& other) {
  if (this == &other) return OV_OK;
  return setFromBytes(other.type_, other.data(), other.byteSize());
}

OvResult Variant::setInline(VariantType type, uint64_t bits) {
  clear();
  type_ = type;
  value_.bits = bits;
  return OV_OK;
}

OvResult Variant::setBool8(bool value) { return setInline(VariantType::Bool8, storeSlot<uint8_t>(value ? 1 : 0)); }
OvResult Variant::setInt32(int32_t value) { return setInline(VariantType::Int32, storeSlot(value)); }
OvResult Variant::setUInt32(uint32_t value) { return setInline(VariantType::UInt32, storeSlot(value)); }
OvResult Variant::setInt64(int64_t value) { return setInline(VariantType::Int64, storeSlot(value)); }
OvResult Variant::setUInt64(uint64_t value) { return setInline(VariantType::UInt64, value); }
OvResult Variant::setFloat(float value) { return setInline(VariantType::Float, storeSlot(value)); }
OvResult Variant::setDouble(double value) { return setInline(VariantType::Double, storeSlot(value)); }
OvResult Variant::setTimestamp(uint64_t ticks) { return setInline(VariantType::Timestamp, ticks); }

// The heap setters build the new value in a fresh Variant and move it in only
// when it is complete: a failure never leaves a partly built value, and the
// source bytes may lie inside this Variant's own buffer.

OvResult Variant::setString(std::string_view text) {
  Variant built;
  const OvResult result = built.setBuffer(VariantType::String, static_cast<uint64_t>(text.size()) + 1);
  if (ovIsBad(result)) return clearedWith(*this, result);
  std::memcpy(built.value_.buffer, text.data(), text.size());
  *this = std::move(built);
  return OV_OK;
}

namespace {

// Shared by both overloads; `table` and `count` are the fields of `built`.
template <typename Text>
OvResult buildArrayOfStrings(Variant& built, const std::vector<Text>& texts, char**& table, uint64_t& count) {
  const OvResult result = built.setBuffer(VariantType::ArString, stringsByteCount(texts));
  if (ovIsBad(result) || texts.empty()) return result;
  table = allocateStringTable(texts.size());
  if (table == nullptr) return OV_OUT_OF_MEMORY;
  count = texts.size();
  copyStrings(texts, static_cast<char*>(built.data()), table);
  return OV_OK;
}

}  // namespace

OvResult Variant::setArrayOfStrings(const std::vector<std::string>& texts) {
  Variant built;
  const OvResult result = buildArrayOfStrings(built, texts, built.stringTable_, built.stringCount_);
  if (ovIsBad(result)) return clearedWith(*this, result);
  *this = std::move(built);
  return OV_OK;
}

OvResult Variant::setArrayOfStrings(const std::vector<std::string_view>& texts) {
  Variant built;
  const OvResult result = buildArrayOfStrings(built, texts, built.stringTable_, built.stringCount_);
  if (ovIsBad(result)) return clearedWith(*this, result);
  *this = std::move(built);
  return OV_OK;
}

// An out-of-range type is refused: a Variant never carries a type that
// nothing downstream can name or size.
OvResult Variant::setBuffer(VariantType type, uint64_t byteCount) {
  clear();
  if (!isKnownType(type)) return OV_TYPE_MISMATCH;
  if (isHeapType(type) && byteCount > 0) {
    value_.buffer = allocateBytes(byteCount);
    if (value_.buffer == nullptr) return OV_OUT_OF_MEMORY;
    size_ = byteCount;
  }
  type_ = type;
  return OV_OK;
}

// An inline type takes at most its element size: the slot must stay zero
// above the value, or an unsigned read of the whole slot would see the
// excess bytes. "unknown" and "empty" hold no value and take nothing.
OvResult Variant::setFromBytes(VariantType type, const void* bytes, uint64_t byteCount) {
  if (bytes == nullptr && byteCount > 0) return clearedWith(*this, OV_INVALID_VALUE);
  Variant built;
  const bool heap = isHeapType(type);
  const OvResult result = built.setBuffer(type, heap ? byteCount : 0);
  if (ovIsBad(result)) return clearedWith(*this, result);
  if (!heap) {
    const bool holdsValue = type != VariantType::Unknown && type != VariantType::Empty;
    const uint64_t taken = holdsValue ? std::min<uint64_t>(byteCount, built.elementSize()) : 0;
    if (taken > 0) std::memcpy(&built.value_.bits, bytes, static_cast<size_t>(taken));
  } else if (byteCount > 0) {
    std::memcpy(built.value_.buffer, bytes, static_cast<size_t>(byteCount));
    if (type == VariantType::String || type == VariantType::ArString) built.value_.buffer[byteCount - 1] = '\0';
    if (type == VariantType::ArString) {
      built.stringTable_ = indexStrings(reinterpret_cast<char*>(built.value_.buffer), byteCount, built.stringCount_);
      if (built.stringTable_ == nullptr) return clearedWith(*this, OV_OUT_OF_MEMORY);
    }
  }
  *this = std::move(built);
  return OV_OK;
}

uint64_t Variant::elementCount() const {
  switch (type_) {
    case VariantType::Unknown:
      return 0;
    case VariantType::String:
      return 1;
    case VariantType::ArString:
      return stringCount_;
    default:
      break;
  }
  if (!isHeapType(type_)) return 1;
  return size_ / elementSize();
}

void* Variant::data() noexcept { return isHeapType(type_) ? static_cast<void*>(value_.buffer) : &value_.bits; }

const void* Variant::data() const noexcept {
  return isHeapType(type_) ? static_cast<const void*>(value_.buffer) : &value_.bits;
}

uint64_t Variant::byteSize() const { return isHeapType(type_) ? size_ : elementSize(); }

OvResult Variant::getBool8(bool& out) const {
  switch (sourceKind(type_)) {
    case SourceKind::Bool:
    case SourceKind::Signed:
    case SourceKind::Unsigned:
      out = value_.bits != 0;
      return OV_OK;
    case SourceKind::Floating:
      // Compares equal to zero for both signs; NaN counts as true.
      out = type_ == VariantType::Float ? loadSlot<float>(value_.bits) != 0.0f : loadSlot<double>(value_.bits) != 0.0;
      return OV_OK;
    case SourceKind::None:
      break;
  }
  return OV_TYPE_MISMATCH;
}

OvResult Variant::getInt8(int8_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getUInt8(uint8_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getInt16(int16_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getUInt16(uint16_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getInt32(int32_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getUInt32(uint32_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getInt64(int64_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getUInt64(uint64_t& out) const { return integerFrom(type_, value_.bits, out); }
OvResult Variant::getFloat(float& out) const { return floatingFrom(type_, value_.bits, out); }
OvResult Variant::getDouble(double& out) const { return floatingFrom(type_, value_.bits, out); }

OvResult Variant::convertTo(VariantType target) {
  if (target == type_) return OV_OK;
  uint64_t bits = 0;
  OvResult result = OV_TYPE_MISMATCH;
  switch (target) {
    case VariantType::Bool8:
      result = convertedSlot(*this, &Variant::getBool8, bits);
      break;
    case VariantType::Int8:
      result = convertedSlot(*this, &Variant::getInt8, bits);
      break;
    case VariantType::UInt8:
      result = convertedSlot(*this, &Variant::getUInt8, bits);
      break;
    case VariantType::Int16:
      result = convertedSlot(*this, &Variant::getInt16, bits);
      break;
    case VariantType::UInt16:
      result = convertedSlot(*this, &Variant::getUInt16, bits);
      break;
    case VariantType::Int32:
      result = convertedSlot(*this, &Variant::getInt32, bits);
      break;
    case VariantType::UInt32:
      result = convertedSlot(*this, &Variant::getUInt32, bits);
      break;
    case VariantType::Int64:
      result = convertedSlot(*this, &Variant::getInt64, bits);
      break;
    case VariantType::UInt64:
      result = convertedSlot(*this, &Variant::getUInt64, bits);
      break;
    case VariantType::Float:
      result = convertedSlot(*this, &Variant::getFloat, bits);
      break;
    case VariantType::Double:
      result = convertedSlot(*this, &Variant::getDouble, bits);
      break;
    default:
      // Heap types, "unknown", "empty" and "timestamp" are no conversion targets.
      return OV_TYPE_MISMATCH;
  }
  if (ovIsBad(result)) return result;
  clear();
  type_ = target;
  value_.bits = bits;
  return OV_OK;
}

std::unique_ptr<uint8_t[]> Variant::releaseBuffer() noexcept {
  if (!isHeapType(type_) || type_ == VariantType::ArString || borrowed_ || value_.buffer == nullptr) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(value_.buffer);
  value_.buffer = nullptr;
  clear();
  return buffer;
}

}  // namespace orvane
