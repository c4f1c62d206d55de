// Sizes that each component checks where outside input enters it (client,
// provider, broker), so that nothing is taken that could not travel on in
// one frame. A request over a limit gets OV_LIMIT_MAX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/body_writer.h"
#include "protocol/frame_header.h"

namespace orvane::protocol {

// Longest node address or registration pattern, in bytes.
inline constexpr size_t kMaxAddressLength = 4096;

inline bool addressTooLong(std::string_view address) { return address.size() > kMaxAddressLength; }

// The least one bulk answer entry takes: code, timestamp, address length and
// an empty value, besides the address itself.
inline constexpr uint64_t kBulkAnswerEntryFloor = 4 + 8 + 4 + kValueHeaderSize;

// The least a bulk answer of `entries` entries with `addressBytes` bytes of
// addresses in all takes, whatever the values: the entry count, then each
// entry with an empty value. A request whose floor is over kMaxBodySize
// cannot be answered in a frame and is refused whole.
inline uint64_t bulkAnswerFloor(uint64_t entries, uint64_t addressBytes) {
  return 4 + entries * kBulkAnswerEntryFloor + addressBytes;
}

}  // namespace orvane::protocol
