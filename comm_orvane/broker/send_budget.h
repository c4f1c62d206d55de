// The bytes queued for sending to all peers of one broker, against a bound
// beside each connection's own (BrokerOptions::sendQueueBytesTotalLimit):
// many peers that each stay within their queue's bound must not add up to
// more than the broker can hold. The count lives in the broker's counters
// (bytesQueuedForPeers), for readers on other threads.
//
// Threading: the broker's event-loop thread only changes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvane::broker {

class SendBudget {
 public:
  SendBudget(size_t limit, std::atomic<uint64_t>& used) : limit_(limit), used_(used) {}
  SendBudget(const SendBudget&) = delete;
  SendBudget& operator=(const SendBudget&) = delete;

  bool fits(size_t bytes) const { return used() + bytes <= limit_; }
  void take(size_t bytes) { used_.store(used() + bytes, std::memory_order_relaxed); }
  void give(size_t bytes) { used_.store(used() - bytes, std::memory_order_relaxed); }
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<uint64_t>& used_;
};

}  // namespace orvane::broker
