// What one client may make the subscription engine hold or do, whatever its
// subscriptions' properties and queue limits ask. Set by the broker's owner
// (BrokerOptions::subscriptionLimits, or broker.conf: the keys below).
//
// Threading: plain data.
#pragma once

#include <cstdint>

namespace orvane::broker {

struct SubscriptionLimits {
  // Bytes of queued changes (each its encoded value and eventual event info
  // plus kQueuedChangeOverhead) of one subscription, and of all the
  // subscriptions of one client connection. A change beyond them is given up
  // by the queue's discard policy and counted as any other discard; a change
  // into a client's empty queues is always taken, so the largest value still
  // goes through. Keys "subscription-queue-bytes", "client-queue-bytes".
  uint64_t subscriptionQueueBytes = 16u * 1024u * 1024u;
  uint64_t clientQueueBytes = 64u * 1024u * 1024u;
  // Subscriptions of one client connection, and the addresses they hold
  // together (an address in two subscriptions counts twice). A create, or a
  // subscribe or modify, that would go beyond is refused whole with
  // OV_LIMIT_MAX. Keys "subscriptions-per-client", "addresses-per-client".
  uint64_t subscriptionsPerClient = 1000;
  uint64_t addressesPerClient = 10000;
  // The shortest sampling interval: a subscription that asks for less is
  // sampled this often. Key "min-sampling-interval-ms".
  uint64_t minSamplingIntervalMs = 50;
};

// What a queued change costs besides its bytes: its bookkeeping, so that
// many empty changes are bounded too.
inline constexpr uint64_t kQueuedChangeOverhead = 128;

}  // namespace orvane::broker
