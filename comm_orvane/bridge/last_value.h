// Last values of a site in its key-value bucket "ovb_<site>": one key per
// node (the node's subject tokens after "ovb.<site>.<op>.": "r.plant.x"),
// holding the node's code, the time it was read and its value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/message_codec.h"

namespace orvane::bridge {

struct LastValue {
  OvResult code = OV_OK;
  uint64_t timestamp = 0;  // 100 ns ticks since 1601-01-01 UTC
  Variant value;
};

std::string bucketName(std::string_view site);
std::string lastValueKey(std::string_view address);
// Now, in the ticks of LastValue::timestamp.
uint64_t ticksNow();

void encodeLastValue(const LastValue& last, Bytes& out);
OvResult decodeLastValue(const uint8_t* data, size_t size, LastValue& last);

}  // namespace orvane::bridge
