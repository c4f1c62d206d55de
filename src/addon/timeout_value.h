// The reading of a timeout (or queue limit) that Client.setTimeout and
// Provider.registerNode take.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "addon/call.h"

namespace addon {

// Argument `index` as milliseconds (or a count) from 0 to 2^32 - 1, a
// fraction rounded up, so that 0.5 means 1 ms and not 0 (which means "the
// default" or "none" to these methods); TypeError "argument '<name>' invalid"
// for anything else. Not taken modulo 2^32, as Node-API's uint32 reading
// would: -1 would never expire and 2^32 + 5 would expire after 5 ms.
inline bool readTimeoutValue(Call& call, size_t index, const char* name, uint32_t& out) {
  if (!call.number(index, name)) return false;
  const double value = call.arg(index).As<Napi::Number>().DoubleValue();
  const double whole = std::ceil(value);
  if (!call.valid(std::isfinite(value) && value >= 0 && whole <= 4294967295.0, name)) return false;
  out = static_cast<uint32_t>(whole);
  return true;
}

}  // namespace addon
