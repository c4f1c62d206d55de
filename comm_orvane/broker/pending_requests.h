// Requests that the broker forwarded to a provider and that wait for its
// answer, each with a deadline (the node's timeout). Ids are the broker's
// own request ids on the provider connection.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/operation.h"

namespace orvane::broker {

using Clock = std::chrono::steady_clock;

struct PendingRequest {
  uint64_t client = 0;
  uint64_t clientRequestId = 0;
  uint64_t provider = 0;
  protocol::Operation op = protocol::Operation::Invalid;
  uint64_t bulk = 0;  // the bulk collection this entry belongs to; 0 for a single request
  uint32_t index = 0;  // its entry in the bulk collection
  std::string address;  // kept where the answer may need the registry (browse, metadata)
};

class PendingRequests {
 public:
  using Taken = std::vector<std::pair<uint64_t, PendingRequest>>;

  PendingRequests() = default;
  PendingRequests(const PendingRequests&) = delete;
  PendingRequests& operator=(const PendingRequests&) = delete;

  // Returns the new request's id.
  uint64_t add(PendingRequest&& request, Clock::time_point deadline);
  // Removes the request; false when it is not (or no longer) pending.
  bool take(uint64_t id, PendingRequest& out);
  const PendingRequest* find(uint64_t id) const;
  // Removes and returns every request whose deadline is not after `now`.
  void takeExpired(Clock::time_point now, Taken& out);
  // Removes and returns every request waiting on `provider`. Scans all
  // requests: a provider is lost rarely, requests are added all the time.
  void takeByProvider(uint64_t provider, Taken& out);
  std::optional<Clock::time_point> earliestDeadline() const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    PendingRequest request;
    std::multimap<Clock::time_point, uint64_t>::iterator deadline;
  };
  void remove(std::unordered_map<uint64_t, Entry>::iterator it, Taken* out, PendingRequest* single);

  std::unordered_map<uint64_t, Entry> entries_;
  std::multimap<Clock::time_point, uint64_t> deadlines_;
  uint64_t nextId_ = 1;
};

}  // namespace orvane::broker
