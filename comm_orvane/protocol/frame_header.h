// The fixed frame header that starts every message on a connection.
//
// Layout (24 bytes, little-endian):
//   u32 bodySize | u16 version | u16 operation | u32 flags | i32 result | u64 requestId
// The layout of these 24 bytes never changes between protocol versions, so
// that a peer of another version can always be answered with
// OV_VERSION_MISMATCH.
#pragma once

#include <cstddef>
#include <cstdint>

#include "middleware/ov_result.h"
#include "protocol/operation.h"

namespace orvane::protocol {

// 2: node requests and their answers travel in batches.
inline constexpr uint16_t kProtocolVersion = 2;
inline constexpr size_t kHeaderSize = 24;
// Largest body a peer may announce. A frame announcing more is refused
// before anything is allocated for it and the connection is dropped.
inline constexpr uint32_t kMaxBodySize = 64u * 1024u * 1024u;

struct FrameHeader {
  uint32_t bodySize = 0;
  uint16_t version = kProtocolVersion;
  Operation operation = Operation::Invalid;
  uint32_t flags = 0;
  OvResult result = OV_OK;
  uint64_t requestId = 0;
};

void encodeHeader(const FrameHeader& header, uint8_t* out);
FrameHeader decodeHeader(const uint8_t* in);

}  // namespace orvane::protocol
