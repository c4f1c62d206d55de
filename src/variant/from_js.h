// JavaScript to Variant. Never throws for an unsuitable value: the result
// code names the problem and the caller turns it into its argument message.
// JavaScript thread only.
#pragma once

#include <napi.h>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace addon {

// `requested` Unknown lets the kind of the value decide. `out` should be a
// fresh ("unknown") Variant; undefined and null leave it unchanged.
OvResult fromJsValue(Napi::Env env, Napi::Value value, orvane::VariantType requested, orvane::Variant& out);

}  // namespace addon
