// Conversions whose sizes a script chooses (array lengths, string sizes)
// allocate through the standard containers. A std::bad_alloc leaving a
// Node-API callback would abort the process, so it becomes the code
// OV_OUT_OF_MEMORY, as the Variant's own allocations report it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

#include "middleware/ov_result.h"

namespace addon {

template <typename Convert>
OvResult withoutBadAlloc(Convert convert) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return OV_OUT_OF_MEMORY;
  }
}

// Reserves room for `count` elements, but never more than 16 MiB up front:
// the count comes from a script's array length, which says nothing about the
// memory there is (a sparse array of 2^32 - 1 holes). Longer lists grow as
// their elements pass.
template <typename T>
void reserveUpTo(std::vector<T>& list, size_t count) {
  constexpr size_t kMaxUpfrontBytes = size_t{16} << 20;
  list.reserve(std::min(count, kMaxUpfrontBytes / sizeof(T)));
}

}  // namespace addon
