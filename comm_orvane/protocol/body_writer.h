// Appends the fields of a frame body to a byte vector that the caller reuses
// from frame to frame.
//
// Field encodings (little-endian):
//   string: u32 byte count, then the bytes (no NUL)
//   value:  i32 Variant type, u64 byte count, then the bytes of the Variant
//           buffer (heap types) or the low bytes of its value slot (inline)
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "variant/variant.h"

namespace orvane::protocol {

inline constexpr size_t kValueHeaderSize = 12;

struct ValueBytes {
  const void* data = nullptr;
  uint64_t size = 0;
};

// The bytes that stand for `value` on the wire; they stay owned by `value`.
ValueBytes valueBytes(const Variant& value);

class BodyWriter {
 public:
  explicit BodyWriter(std::vector<uint8_t>& out) : out_(out) {}

  void putU32(uint32_t v);
  void putI32(int32_t v) { putU32(static_cast<uint32_t>(v)); }
  void putU64(uint64_t v);
  void putString(std::string_view text);
  // The type and byte count of `value` only: the caller sends the bytes of
  // valueBytes(value) as a separate piece of the same frame, uncopied.
  void putValueHeader(const Variant& value);
  void putValue(const Variant& value);
  void putBytes(const void* data, size_t size);

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace orvane::protocol
