#include "subscriptions/subscription_rules.h"

#include <algorithm>
#include <cstring>

#include "schemas/subscription_properties_generated.h"

namespace orvane::subscriptions {

namespace fb = orvane::schemas;

OvResult parseSubscriptionRules(const uint8_t* data, size_t size, SubscriptionRules& rules) {
  // The verifier's own size limit is only an assertion.
  if (data == nullptr || size < 12 || size >= 0x7FFFFFFFULL) return OV_INVALID_VALUE;
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  options.check_nested_flatbuffers = true;
  flatbuffers::Verifier verifier(data, size, options);
  if (!fb::VerifySubscriptionPropertiesBuffer(verifier)) return OV_INVALID_VALUE;
  const fb::SubscriptionProperties* table = fb::GetSubscriptionProperties(data);
  const char* id = table->id()->c_str();
  rules.id.assign(id, ::strnlen(id, table->id()->size()));
  rules.publishIntervalMs = table->publish_interval_ms();
  rules.keepAliveMs = table->keep_alive_ms();
  rules.errorIntervalMs = table->error_interval_ms();
  if (table->properties() == nullptr) return OV_OK;
  // Later entries of a kind override earlier ones; unknown kinds are skipped,
  // and so is a kind without its table, which the verifier lets through.
  for (const fb::Property* property : *table->properties()) {
    if (property == nullptr || property->value() == nullptr) continue;
    switch (property->value_type()) {
      case fb::PropertyValue::SamplingInterval:
        rules.samplingIntervalMs = std::max<uint64_t>(property->value_as_SamplingInterval()->milliseconds(), 1);
        break;
      case fb::PropertyValue::Queue: {
        const fb::Queue* queue = property->value_as_Queue();
        rules.queueSize = std::max<uint32_t>(queue->size(), 1);
        rules.discardOldest = queue->discard_policy() != fb::DiscardPolicy::DiscardNewest;
        break;
      }
      case fb::PropertyValue::PublishLimit:
        rules.maxNotifications = property->value_as_PublishLimit()->max_notifications();
        break;
      case fb::PropertyValue::DataChangeFilter: {
        const fb::DataChangeFilter* filter = property->value_as_DataChangeFilter();
        const auto kind = static_cast<uint8_t>(filter->dead_band_kind());
        rules.deadBandKind = kind <= 2 ? static_cast<DeadBand>(kind) : DeadBand::None;
        rules.deadBand = filter->dead_band();
        rules.reportErrors = filter->report_errors();
        rules.initialValue = filter->initial_value();
        break;
      }
      case fb::PropertyValue::Publishing:
        rules.publishing = property->value_as_Publishing()->enabled();
        break;
      case fb::PropertyValue::SampleTimeout:
        rules.sampleTimeoutMs = property->value_as_SampleTimeout()->milliseconds();
        break;
      case fb::PropertyValue::EngineeringRange: {
        const fb::EngineeringRange* range = property->value_as_EngineeringRange();
        rules.hasRange = true;
        rules.rangeLow = range->low();
        rules.rangeHigh = range->high();
        break;
      }
      default:
        break;
    }
  }
  return OV_OK;
}

}  // namespace orvane::subscriptions
