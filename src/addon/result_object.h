// The frozen result objects that JavaScript receives for a result code.
#pragma once

#include <napi.h>

#include "middleware/ov_result.h"

namespace addon {

// Frozen {value, text, isGood, isBad}; "value" is the code read as unsigned.
// JavaScript thread only.
Napi::Object makeResultObject(Napi::Env env, OvResult code);

}  // namespace addon
