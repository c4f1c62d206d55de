// Wire format of the raw relay: a role byte once per connection, then frames
// of a 4-byte little-endian payload length and the payload. It is the least
// a relay must do (framing and routing), so it is the floor for ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench::raw {

inline constexpr char kClientRole = 'C';
inline constexpr char kProviderRole = 'P';
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kPayloadSize = 32;
inline constexpr size_t kFrameSize = kHeaderSize + kPayloadSize;
// A larger announced frame is a broken peer: the broker drops it.
inline constexpr uint32_t kMaxPayload = 4096;

inline uint32_t payloadLength(const char* header) {
  const auto* b = reinterpret_cast<const unsigned char*>(header);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline void writeHeader(char* header, uint32_t length) {
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xff);
}

}  // namespace bench::raw
