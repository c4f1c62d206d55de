// The reading of a timeout (or queue limit) that Client.setTimeout and
// Provider.registerNode take.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "addon/call.h"

namespace addon {

// Argument `index` as milliseconds (or a count) from 0 to 2^32 - 1, its
// fraction dropped; TypeError "argument '<name>' invalid" for anything else.
// Not taken modulo 2^32, as Node-API's uint32 reading would: -1 would never
// expire and 2^32 + 5 would expire after 5 ms.
inline bool readTimeoutValue(Call& call, size_t index, const char* name, uint32_t& out) {
  if (!call.number(index, name)) return false;
  const double value = call.arg(index).As<Napi::Number>().DoubleValue();
  if (!call.valid(std::isfinite(value) && value >= 0 && value < 4294967296.0, name)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace addon
