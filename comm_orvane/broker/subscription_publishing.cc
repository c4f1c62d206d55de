// The engine's publishing: a subscription's queued changes, keep-alives and
// errors as Notify frames, once per publish interval or at once.
#include <asio/post.hpp>

#include "broker/subscription_engine.h"
#include "broker/value_encoding.h"
#include "protocol/body_writer.h"
#include "schemas/notify_info_generated.h"

namespace orvane::broker {

using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using subscriptions::SubscriptionRules;
using Ms = std::chrono::milliseconds;
namespace fb = orvane::schemas;

namespace {

constexpr uint8_t kKeepAlive = static_cast<uint8_t>(fb::NotifyKind::KeepAlive);
constexpr uint8_t kError = static_cast<uint8_t>(fb::NotifyKind::Error);

}  // namespace

// ---- publishing -----------------------------------------------------------

// A handler that had already been queued when its subscription ended still
// runs: it finds the subscription by key and serial, or not at all.
template <typename Work>
auto SubscriptionEngine::guarded(Subscription& subscription, Work work) {
  return [this, key = SubscriptionKey(subscription.connection, subscription.rules.id), serial = subscription.serial,
          work](const std::error_code& error = {}) {
    if (error) return;
    auto it = subscriptions_.find(key);
    if (it == subscriptions_.end() || it->second->serial != serial) return;
    work(*it->second);
  };
}

void SubscriptionEngine::armPublish(Subscription& subscription) {
  // With immediate publishing the timer only looks out for keep-alives.
  const uint32_t period =
      subscription.rules.publishIntervalMs != 0 ? subscription.rules.publishIntervalMs : subscription.rules.keepAliveMs;
  if (period == 0) return;
  subscription.timer->expires_after(Ms(period));
  subscription.timer->async_wait(guarded(subscription, [this](Subscription& live) {
    publish(live);
    armPublish(live);
  }));
}

void SubscriptionEngine::publishSoon(Subscription& subscription, bool retry) {
  if (subscription.publishPosted) return;
  subscription.publishPosted = true;
  auto work = guarded(subscription, [this](Subscription& live) {
    live.publishPosted = false;
    if (!publish(live)) publishSoon(live, true);
  });
  if (!retry) return asio::post(context_, [work] { work(); });
  // The client's queue was full: look again in a millisecond.
  subscription.retry->expires_after(Ms(1));
  subscription.retry->async_wait(work);
}

bool SubscriptionEngine::publish(Subscription& subscription) {
  const SubscriptionRules& rules = subscription.rules;
  if (!rules.publishing) return true;
  // A client that does not keep up holds its changes here, in the bounded
  // queues, rather than in an ever longer send queue.
  if (host_.queuedTo(subscription.connection) >= subscription.sendLimit) return subscription.queued == 0;
  const size_t limit = rules.maxNotifications != 0 ? rules.maxNotifications : SIZE_MAX;
  std::vector<Change> taken;
  std::vector<std::pair<Item*, uint32_t>> sources;  // per taken change: its item and discard count
  taken.reserve(std::min(limit, subscription.queued));
  while (!subscription.dirty.empty() && taken.size() < limit) {
    Item* item = subscription.dirty.front();
    uint32_t discarded = item->discarded;
    item->discarded = 0;
    while (!item->queue.empty() && taken.size() < limit) {
      taken.push_back(popOldest(*item));
      sources.emplace_back(item, discarded);
      discarded = 0;
    }
    if (item->queue.empty()) {
      item->dirty = false;
      subscription.dirty.pop_front();
    }
  }
  std::vector<Outgoing> outgoing;
  outgoing.reserve(taken.size() + 1);
  Change keepAlive;
  const std::string noAddress;
  for (size_t i = 0; i < taken.size(); ++i) {
    Item* item = sources[i].first;
    if (ovIsGood(taken[i].status) && !watchable(*item)) {
      // Queued before the client lost access: it goes out without its value.
      taken[i].status = OV_PERMISSION_DENIED;
      taken[i].kind = kError;
      taken[i].value = encodeNoValue();
    }
    outgoing.push_back(Outgoing{&item->node->address, &taken[i], sources[i].second});
  }
  if (outgoing.empty()) {
    if (rules.keepAliveMs == 0 || Clock::now() - subscription.lastSentAt < Ms(rules.keepAliveMs)) return true;
    keepAlive.kind = kKeepAlive;
    keepAlive.timestamp = broker::currentTimestamp();
    keepAlive.value = encodeNoValue();
    outgoing.push_back(Outgoing{&noAddress, &keepAlive, 0});
  }
  if (!send(subscription, outgoing)) {
    // Refused by a full connection: the changes are lost, and said so.
    for (auto& source : sources) {
      ++source.first->discarded;
      increment(counters_.changesDiscarded);
    }
  }
  return true;
}

void SubscriptionEngine::appendInfo(std::vector<uint8_t>& body, Subscription& subscription, const Outgoing& item) {
  flatbuffers::FlatBufferBuilder& builder = infoBuilder_;
  builder.Clear();
  const auto address = builder.CreateString(*item.address);
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> eventInfo;
  if (!item.change->eventInfo.empty()) eventInfo = builder.CreateVector(item.change->eventInfo);
  const auto info =
      fb::CreateNotifyInfo(builder, address, item.change->timestamp, static_cast<fb::NotifyKind>(item.change->kind),
                           ++subscription.sequence, item.change->status, item.discarded, eventInfo);
  builder.Finish(info);
  BodyWriter writer(body);
  writer.putI32(static_cast<int32_t>(VariantType::Flatbuffers));
  writer.putU64(builder.GetSize());
  writer.putBytes(builder.GetBufferPointer(), builder.GetSize());
}

bool SubscriptionEngine::send(Subscription& subscription, const std::vector<Outgoing>& items) {
  size_t total = 8 + subscription.rules.id.size();
  for (const Outgoing& item : items) total += 4 + item.change->value.size() + 96 + item.address->size();
  std::vector<uint8_t> body;
  body.reserve(total);
  const uint64_t sequenceBefore = subscription.sequence;
  {
    BodyWriter writer(body);
    writer.putString(subscription.rules.id);
    writer.putU32(static_cast<uint32_t>(items.size()));
  }
  for (const Outgoing& item : items) {
    BodyWriter(body).putI32(item.change->status);
    body.insert(body.end(), item.change->value.begin(), item.change->value.end());
    appendInfo(body, subscription, item);
  }
  FrameHeader header;
  header.operation = Operation::Notify;
  if (!host_.sendTo(subscription.connection, broker::makeFrame(header, std::move(body)))) {
    subscription.sequence = sequenceBefore;  // numbers stay without gaps
    return false;
  }
  subscription.lastSentAt = Clock::now();
  increment(counters_.notificationsSent, items.size());
  return true;
}

}  // namespace orvane::broker
