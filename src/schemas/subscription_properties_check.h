// Verification of a subscription properties buffer before anything reads it,
// and reading of its identifier.
#pragma once

#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace schemas {

// OV_OK for a "flatbuffers" Variant holding a valid SubscriptionProperties
// table; OV_TYPE_MISMATCH for anything else, including buffers the
// verifier cannot bound (2^31 - 1 bytes and more).
OvResult verifySubscriptionProperties(const orvane::Variant& properties);

// The identifier of a verified buffer: the bytes of `id` up to its first NUL.
std::string subscriptionId(const orvane::Variant& properties);

}  // namespace schemas
