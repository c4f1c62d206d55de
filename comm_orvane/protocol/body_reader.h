// Bounds-checked reading of a frame body. Every getter fails (returns false
// or OV_COMM_PROTOCOL_ERROR) instead of reading past the end, and leaves the
// reader failed so that a caller may check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane::protocol {

// A value as it lies in a body, not yet copied into a Variant.
struct ValueView {
  VariantType type = VariantType::Unknown;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

class BodyReader {
 public:
  BodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool getU32(uint32_t& v);
  bool getI32(int32_t& v);
  bool getU64(uint64_t& v);
  bool getStringView(std::string_view& text);
  bool getString(std::string& text);
  // Checks the type (0..29), the byte count (at most 8 for inline types) and
  // that text ("string", "arstring") ends with its NUL.
  bool getValueView(ValueView& view);
  // OV_OK, OV_COMM_PROTOCOL_ERROR for a malformed value, or OV_OUT_OF_MEMORY;
  // `value` is left "unknown" on failure.
  OvResult getValue(Variant& value);

  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  bool take(size_t n, const uint8_t*& at);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Copies a value view into a Variant (OV_OK or OV_OUT_OF_MEMORY).
OvResult toVariant(const ValueView& view, Variant& value);

}  // namespace orvane::protocol
