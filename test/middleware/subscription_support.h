// What the subscription tests share: properties built from a few rules, and
// a callback that records every notification with its decoded info.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/i_orvane_client.h"
#include "schemas/event_info_generated.h"
#include "schemas/notify_info_generated.h"
#include "schemas/subscription_properties_generated.h"
#include "test_support.h"

namespace orvane::test {

namespace fb = orvane::schemas;

struct Rules {
  std::string id = "test";
  uint32_t publishMs = 10;
  uint32_t keepAliveMs = 0;
  uint64_t samplingMs = 20;
  uint32_t queueSize = 1;
};

inline Variant propertiesOf(const Rules& rules) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fb::Property>> list;
  list.push_back(fb::CreateProperty(builder, fb::PropertyValue::SamplingInterval,
                                    fb::CreateSamplingInterval(builder, rules.samplingMs).Union()));
  list.push_back(
      fb::CreateProperty(builder, fb::PropertyValue::Queue,
                         fb::CreateQueue(builder, rules.queueSize, fb::DiscardPolicy::DiscardOldest).Union()));
  const auto id = builder.CreateString(rules.id);
  const auto properties = builder.CreateVector(list);
  builder.Finish(fb::CreateSubscriptionProperties(builder, id, rules.publishMs, rules.keepAliveMs, properties, 0));
  Variant value;
  value.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return value;
}

inline Variant eventInfoFor(const std::string& address) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(fb::CreateEventInfoDirect(builder, address.c_str(), 0, "test", 1, "hello"));
  Variant value;
  value.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return value;
}

struct Notification {
  OvResult code = OV_OK;
  Variant data;
  std::string address;
  fb::NotifyKind kind = fb::NotifyKind::DataChange;
  uint64_t sequence = 0;
  uint32_t discarded = 0;
};

// Records every notification, decoding its info.
class Collector {
 public:
  NotifyCallback callback() {
    return [this](OvResult code, const std::vector<NotifyItem>& items) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const NotifyItem& item : items) {
        Notification n;
        n.code = code;
        n.data.assign(item.data);
        flatbuffers::Verifier verifier(static_cast<const uint8_t*>(item.info.data()), item.info.byteSize());
        EXPECT_TRUE(fb::VerifyNotifyInfoBuffer(verifier));
        const fb::NotifyInfo* info = fb::GetNotifyInfo(item.info.data());
        n.address = info->address() != nullptr ? info->address()->str() : "";
        n.kind = info->kind();
        n.sequence = info->sequence_number();
        n.discarded = info->discarded();
        seen_.push_back(std::move(n));
      }
    };
  }
  std::vector<Notification> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Notification> copy;
    for (const Notification& n : seen_) {
      Notification c;
      c.code = n.code;
      c.data.assign(n.data);
      c.address = n.address;
      c.kind = n.kind;
      c.sequence = n.sequence;
      c.discarded = n.discarded;
      copy.push_back(std::move(c));
    }
    return copy;
  }
  // Waits until `count` notifications match.
  bool waitFor(const std::function<bool(const Notification&)>& match, size_t count = 1) {
    return waitUntil([&] {
      size_t found = 0;
      for (const Notification& n : seen()) found += match(n) ? 1 : 0;
      return found >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::vector<Notification> seen_;
};

inline int32_t int32Of(const Variant& value) {
  int32_t out = 0;
  value.getInt32(out);
  return out;
}

inline std::function<bool(const Notification&)> value(const std::string& address, int32_t expected) {
  return [=](const Notification& n) {
    return n.kind == fb::NotifyKind::DataChange && n.address == address && n.data.type() == VariantType::Int32 &&
           int32Of(n.data) == expected;
  };
}

}  // namespace orvane::test
