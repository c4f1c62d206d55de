// Fuzz target: a subscription's properties as a script hands them to
// createSubscription: the module's verification and identifier reading,
// then the broker's reading of every rule of an accepted buffer. The
// verifier only checks bounds: union tags and enum values outside the
// schema's lists pass it, and the rules must take them.
#include <cstddef>
#include <cstdint>

#include "body_fields.h"
#include "schemas/subscription_properties_check.h"
#include "subscriptions/subscription_rules.h"
#include "variant/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::Variant properties;
  if (ovIsBad(properties.setFromBytes(orvane::VariantType::Flatbuffers, data, size))) return 0;
  const bool moduleAccepts = ovIsGood(schemas::verifySubscriptionProperties(properties));
  orvane::subscriptions::SubscriptionRules rules;
  const bool brokerAccepts = ovIsGood(orvane::subscriptions::parseSubscriptionRules(data, size, rules));
  // Both sides verify with the same settings: a buffer the module lets
  // through must never be one the broker refuses, nor the other way round.
  if (moduleAccepts != brokerAccepts) __builtin_trap();
  if (!moduleAccepts) return 0;
  orvane::fuzz::consume(schemas::subscriptionId(properties).size() + rules.id.size() + rules.queueSize +
                        (rules.deadBand != 0) + rules.samplingIntervalMs);
  return 0;
}
