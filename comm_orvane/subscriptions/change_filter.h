// Whether a sampled or reported value is a change worth sending, against the
// last value sent: any difference of type or bytes, except that a numeric
// scalar within the dead band is no change.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "subscriptions/subscription_rules.h"

namespace orvane::subscriptions {

// Both values in the wire encoding (i32 type, u64 size, bytes).
bool isChange(const SubscriptionRules& rules, const std::vector<uint8_t>& last, const std::vector<uint8_t>& next);

// The number held by an encoded numeric scalar (int8 ... double); false for anything else.
bool numericValue(const std::vector<uint8_t>& encoded, double& out);

}  // namespace orvane::subscriptions
