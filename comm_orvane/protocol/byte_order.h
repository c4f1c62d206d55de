// Little-endian loads and stores at unaligned positions.
#pragma once

#include <cstdint>
#include <cstring>

namespace orvane::protocol {

// Copies integers to and from byte buffers in the machine's own order, which this check pins to
// the wire's, so no bytes are swapped: 0x01020304 is stored as 04 03 02 01. memcpy is used because
// a field may start at any address, where a cast pointer would be undefined behaviour. Callers
// must have checked the bounds.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire format and Variant buffers are little-endian");

inline void storeU16(uint8_t* out, uint16_t v) { std::memcpy(out, &v, sizeof v); }
inline void storeU32(uint8_t* out, uint32_t v) { std::memcpy(out, &v, sizeof v); }
inline void storeU64(uint8_t* out, uint64_t v) { std::memcpy(out, &v, sizeof v); }

inline uint16_t loadU16(const uint8_t* in) {
  uint16_t v;
  std::memcpy(&v, in, sizeof v);
  return v;
}
inline uint32_t loadU32(const uint8_t* in) {
  uint32_t v;
  std::memcpy(&v, in, sizeof v);
  return v;
}
inline uint64_t loadU64(const uint8_t* in) {
  uint64_t v;
  std::memcpy(&v, in, sizeof v);
  return v;
}

}  // namespace orvane::protocol
