/*
 * Holds forwarded requests in two linked indexes, one by id and one ordered by deadline, and hands
 * them back once they are answered, expired or left without a provider. add() fills both, and each
 * removal goes through remove(), which keeps them in step through the deadline iterator stored in
 * the entry.
 */
#include "broker/pending_requests.h"

#include <iterator>

namespace orvane::broker {

uint64_t PendingRequests::add(PendingRequest&& request, Clock::time_point deadline) {
  const uint64_t id = nextId_++;
  auto at = deadlines_.emplace(deadline, id);
  entries_.emplace(id, Entry{std::move(request), at});
  return id;
}

void PendingRequests::remove(std::unordered_map<uint64_t, Entry>::iterator it, Taken* out, PendingRequest* single) {
  // Erased through the stored iterator, since several requests may share one deadline and an erase
  // by key would drop them all.
  deadlines_.erase(it->second.deadline);
  if (out != nullptr) out->emplace_back(it->first, std::move(it->second.request));
  if (single != nullptr) *single = std::move(it->second.request);
  entries_.erase(it);
}

bool PendingRequests::take(uint64_t id, PendingRequest& out) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  remove(it, nullptr, &out);
  return true;
}

const PendingRequest* PendingRequests::find(uint64_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second.request;
}

void PendingRequests::takeExpired(Clock::time_point now, Taken& out) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    remove(entries_.find(deadlines_.begin()->second), &out, nullptr);
  }
}

void PendingRequests::takeByProvider(uint64_t provider, Taken& out) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Erasing invalidates only the erased iterator, so the next one is taken first.
    auto next = std::next(it);
    if (it->second.request.provider == provider) remove(it, &out, nullptr);
    it = next;
  }
}

std::optional<Clock::time_point> PendingRequests::earliestDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

}  // namespace orvane::broker
