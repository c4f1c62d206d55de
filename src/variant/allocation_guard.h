// Conversions whose sizes a script chooses (array lengths, string sizes)
// allocate through the standard containers. A std::bad_alloc leaving a
// Node-API callback would abort the process, so it becomes the code
// OV_OUT_OF_MEMORY, as the Variant's own allocations report it.
#pragma once

#include <new>
#include <stdexcept>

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

}  // namespace addon
