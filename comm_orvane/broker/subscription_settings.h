// The subscription limits of broker.conf: "KEY = N", a positive decimal
// number. Kept apart from the file's other keys, which name files and ports.
//
// Threading: plain functions.
#pragma once

#include <string>

#include "broker/subscription_limits.h"
#include "middleware/ov_result.h"

namespace orvane::broker {

// OV_OK when `key` is a subscription limit and `value` fits it;
// OV_INVALID_CONFIGURATION when the value does not; OV_UNSUPPORTED when the
// key is none of them.
OvResult readSubscriptionSetting(const std::string& key, const std::string& value, SubscriptionLimits& read);

// The keys, for the message about an unknown one.
std::string subscriptionSettingKeys();

// Takes the limits read from the file where the owner kept the default.
void mergeSubscriptionSettings(const SubscriptionLimits& read, SubscriptionLimits& options);

}  // namespace orvane::broker
