// The typed value that travels between the module and the middleware. Both
// sides compile this code; buffers come from the process-wide heap through
// the global array new and delete, so either side may free what the other
// allocated. A Variant is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "middleware/ov_result.h"
#include "variant/variant_types.h"

namespace orvane {

#define ORVANE_VARIANT_ENUMERATOR(type, value, ...) type = value,
enum class VariantType : int32_t { ORVANE_VARIANT_TYPES(ORVANE_VARIANT_ENUMERATOR) };
#undef ORVANE_VARIANT_ENUMERATOR

#define ORVANE_VARIANT_COUNT_ROW(...) +1
inline constexpr int32_t kVariantTypeCount = 0 ORVANE_VARIANT_TYPES(ORVANE_VARIANT_COUNT_ROW);
#undef ORVANE_VARIANT_COUNT_ROW

// Name of a type ("bool8", "arstring", ...); "" for an out-of-range value.
const char* variantTypeName(VariantType type);
// Exact, case-sensitive lookup of the thirty names and the aliases
// "float32", "float64", "arfloat32", "arfloat64"; Unknown when none matches.
VariantType variantTypeFromName(std::string_view name);
// True for the types whose value lives in an owned buffer.
bool isHeapType(VariantType type);
// Size of one element; 1 for an out-of-range value.
size_t variantElementSize(VariantType type);

// Timestamps are 100 ns ticks since 1601-01-01 UTC.
inline constexpr int64_t kUnixEpochMsFrom1601 = 11644473600000LL;
double timestampToUnixMs(uint64_t ticks);
uint64_t unixMsToTimestamp(double unixMs);

// Allocation failures are reported as OV_OUT_OF_MEMORY by the setters, by
// assign and by setFromBytes; the Variant is then left cleared ("unknown"),
// never partly built.
class Variant {
 public:
  Variant() noexcept = default;
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  void clear() noexcept;
  // Deep copy; the copy owns its buffer even when `other` borrows one.
  OvResult assign(const Variant& other);

  OvResult setBool8(bool value);
  OvResult setInt32(int32_t value);
  OvResult setUInt32(uint32_t value);
  OvResult setInt64(int64_t value);
  OvResult setUInt64(uint64_t value);
  OvResult setFloat(float value);
  OvResult setDouble(double value);
  OvResult setTimestamp(uint64_t ticks);
  OvResult setString(std::string_view text);
  OvResult setArrayOfStrings(const std::vector<std::string>& texts);
  OvResult setArrayOfStrings(const std::vector<std::string_view>& texts);
  // A heap type with byteCount > 0 gets a zeroed buffer; otherwise no buffer.
  OvResult setBuffer(VariantType type, uint64_t byteCount);
  // Takes `type` and a copy of `bytes`, as `assign` would from a Variant
  // holding them: "string" and "arstring" get their final NUL and string
  // table; an inline type takes up to 8 bytes into its zeroed value slot.
  OvResult setFromBytes(VariantType type, const void* bytes, uint64_t byteCount);

  VariantType type() const noexcept { return type_; }
  const char* typeName() const { return variantTypeName(type_); }
  size_t elementSize() const { return variantElementSize(type_); }
  uint64_t elementCount() const;
  void* data() noexcept;
  const void* data() const noexcept;
  uint64_t byteSize() const;
  bool borrowed() const noexcept { return borrowed_; }
  // "arstring" only: pointers to each string inside the buffer.
  const char* const* stringTable() const noexcept { return stringTable_; }
  uint64_t stringCount() const noexcept { return stringCount_; }

  // Hands the owned buffer of a heap type other than "arstring" to the
  // caller, who frees it with delete[], and clears the Variant. Null, with
  // the Variant unchanged, when there is no such buffer.
  std::unique_ptr<uint8_t[]> releaseBuffer() noexcept;

  // Converting getters: they never change the Variant.
  OvResult getBool8(bool& out) const;
  OvResult getInt8(int8_t& out) const;
  OvResult getUInt8(uint8_t& out) const;
  OvResult getInt16(int16_t& out) const;
  OvResult getUInt16(uint16_t& out) const;
  OvResult getInt32(int32_t& out) const;
  OvResult getUInt32(uint32_t& out) const;
  OvResult getInt64(int64_t& out) const;
  OvResult getUInt64(uint64_t& out) const;
  OvResult getFloat(float& out) const;
  OvResult getDouble(double& out) const;

  // In-place conversion to a scalar type "bool8" ... "double".
  OvResult convertTo(VariantType target);

 private:
  // Clears, then stores `bits` (already laid out in the low-order bytes) as `type`.
  OvResult setInline(VariantType type, uint64_t bits);

  // Field order and widths are shared with the middleware library.
  VariantType type_ = VariantType::Unknown;
  union {
    uint64_t bits;
    uint8_t* buffer;
  } value_{0};
  uint64_t size_ = 0;
  bool borrowed_ = false;
  char** stringTable_ = nullptr;
  uint64_t stringCount_ = 0;
};

}  // namespace orvane
