// Names of the middleware's result codes. Pure; usable from any thread.
#pragma once

#include "middleware/ov_result.h"

namespace addon {

// The code's name ("OV_OK", ...), or "unknown" for a code outside the table.
const char* resultCodeName(OvResult code);

}  // namespace addon
