// What a subscription's properties table asks of the broker, read once when
// the subscription is created. Units and defaults are those of
// src/schemas/subscription_properties.fbs.
//
// Threading: plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "middleware/ov_result.h"

namespace orvane::subscriptions {

enum class DeadBand : uint8_t { None = 0, Absolute = 1, Percent = 2 };

struct SubscriptionRules {
  std::string id;
  uint32_t publishIntervalMs = 100;  // 0: each change goes out as soon as the broker is free
  uint32_t keepAliveMs = 10000;      // 0: no keep-alives
  uint32_t errorIntervalMs = 5000;   // 0: one report per failure until the node recovers
  uint64_t samplingIntervalMs = 100;
  uint32_t queueSize = 1;
  bool discardOldest = true;
  uint32_t maxNotifications = 0;  // per publish; 0: no limit
  DeadBand deadBandKind = DeadBand::None;
  double deadBand = 0;
  bool reportErrors = true;
  bool initialValue = true;
  bool publishing = true;
  uint32_t sampleTimeoutMs = 0;  // 0: the node's timeout
  bool hasRange = false;
  double rangeLow = 0;
  double rangeHigh = 0;
};

// Verifies the table (the same verifier settings as the module's) and reads
// it; OV_INVALID_VALUE for a buffer that is not a SubscriptionProperties
// table. A sampling interval of 0 counts as 1 ms (the broker raises it to
// its own shortest), a queue size of 0 as 1.
OvResult parseSubscriptionRules(const uint8_t* data, size_t size, SubscriptionRules& rules);

}  // namespace orvane::subscriptions
