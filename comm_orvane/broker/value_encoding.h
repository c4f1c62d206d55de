// Encoded values that the broker produces itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/body_reader.h"

namespace orvane::broker {

// A value received in a body, encoded again as a body carries it.
std::vector<uint8_t> encodeValue(const protocol::ValueView& view);
// An "unknown" value: the answer to a request that carries no data.
std::vector<uint8_t> encodeNoValue();
// An "arstring" value.
std::vector<uint8_t> encodeStringList(const std::vector<std::string>& names);
// Splits an encoded "arstring" value into its strings; false when `value`
// is not one.
bool decodeStringList(const std::vector<uint8_t>& value, std::vector<std::string>& names);
// Now, as 100 ns ticks since 1601-01-01 UTC.
uint64_t currentTimestamp();

}  // namespace orvane::broker
