/*
 * Translates text keys into fields of SubscriptionLimits through one table. Parsing, listing the
 * keys and merging all walk that table, so a new limit needs just one more row here.
 */
#include "broker/subscription_settings.h"

#include <cerrno>
#include <cstdlib>

namespace orvane::broker {
namespace {

// Ties a key to a member pointer, so the same row can read or write the field in any
// SubscriptionLimits object.
struct Setting {
  const char* key;
  uint64_t SubscriptionLimits::*field;
};

constexpr Setting kSettings[] = {
    {"subscription-queue-bytes", &SubscriptionLimits::subscriptionQueueBytes},
    {"client-queue-bytes", &SubscriptionLimits::clientQueueBytes},
    {"subscriptions-per-client", &SubscriptionLimits::subscriptionsPerClient},
    {"addresses-per-client", &SubscriptionLimits::addressesPerClient},
    {"min-sampling-interval-ms", &SubscriptionLimits::minSamplingIntervalMs},
};

// Digits are checked first because strtoull would also take leading spaces and a sign. Zero and
// numbers beyond its range are refused, and `out` changes only on success.
bool positiveNumber(const std::string& text, uint64_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed == 0) return false;
  out = parsed;
  return true;
}

}  // namespace

OvResult readSubscriptionSetting(const std::string& key, const std::string& value, SubscriptionLimits& read) {
  for (const Setting& setting : kSettings) {
    if (key != setting.key) continue;
    return positiveNumber(value, read.*setting.field) ? OV_OK : OV_INVALID_CONFIGURATION;
  }
  return OV_UNSUPPORTED;
}

std::string subscriptionSettingKeys() {
  std::string keys;
  for (const Setting& setting : kSettings) keys += std::string(keys.empty() ? "" : ", ") + "'" + setting.key + "'";
  return keys;
}

void mergeSubscriptionSettings(const SubscriptionLimits& read, SubscriptionLimits& options) {
  const SubscriptionLimits defaults;
  for (const Setting& setting : kSettings) {
    // A field equal to its default counts as not chosen, even if the owner set that very number.
    if (options.*setting.field == defaults.*setting.field) options.*setting.field = read.*setting.field;
  }
}

}  // namespace orvane::broker
