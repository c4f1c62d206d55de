// A frame queued for sending: its encoded header and its own body. A body
// received from one peer is moved, not copied, into the frame that relays
// it to another.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/frame_header.h"

namespace orvane::broker {

struct OutFrame {
  std::array<uint8_t, protocol::kHeaderSize> header{};
  std::vector<uint8_t> body;
};

// Encodes `header` (with its bodySize taken from `body`) into a frame.
OutFrame makeFrame(protocol::FrameHeader header, std::vector<uint8_t>&& body);

}  // namespace orvane::broker
