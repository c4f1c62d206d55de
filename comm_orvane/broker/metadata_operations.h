// A node's metadata as a session sees it: the operations it lists
// (AllowedOperations) narrowed to those the session may do there, so that
// a client can tell from the metadata alone what it may try.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane::broker {

// `value`: an encoded "flatbuffers" value holding a NodeMetadata table.
// Each operation it allows for which `permits(security::Access bit)` is
// false is turned off, in place. Anything else, including a value that is
// no such table, is left as it is.
void narrowMetadataOperations(std::vector<uint8_t>& value, const std::function<bool(uint32_t access)>& permits);

}  // namespace orvane::broker
