/*
 * Holds login attempts grouped by source and shares the turns between the sources. push() enforces
 * a total and a per-source limit on waiting attempts, and pop() hands one out and counts it as
 * running. Each popped attempt needs a finished() with the same source, or that source keeps
 * ranking as busy and its entry is never erased.
 */
#include "broker/login_queue.h"

#include <openssl/crypto.h>

#include <asio/ip/address.hpp>
#include <tuple>

namespace orvane::broker {

// OPENSSL_cleanse is not optimized away, as a plain overwrite just before the memory is freed
// could be.
LoginAttempt::~LoginAttempt() { OPENSSL_cleanse(password.data(), password.size()); }

bool LoginQueue::push(AttemptPtr attempt) {
  if (waiting_ >= limit_) return false;
  Source& source = sources_[attempt->source];
  if (source.waiting.size() >= perSource_) return false;
  source.waiting.push_back(std::move(attempt));
  ++waiting_;
  return true;
}

LoginQueue::AttemptPtr LoginQueue::pop(const ReadyAt& readyAt, Clock::time_point now,
                                       std::optional<Clock::time_point>& wakeAt) {
  wakeAt.reset();
  Source* best = nullptr;
  std::deque<AttemptPtr>::iterator bestAttempt;
  for (auto it = sources_.begin(); it != sources_.end();) {
    Source& source = it->second;
    std::optional<std::deque<AttemptPtr>::iterator> ready;
    for (auto attempt = source.waiting.begin(); attempt != source.waiting.end();) {
      if ((*attempt)->abandoned()) {
        attempt = source.waiting.erase(attempt);
        --waiting_;
        continue;
      }
      const Clock::time_point at = readyAt((*attempt)->peer, now);
      if (at <= now) {
        ready = attempt;
        break;
      }
      // Keeps the earliest time at which a held-back attempt becomes ready, so the caller knows
      // when to ask again if nothing is returned.
      if (!wakeAt || at < *wakeAt) wakeAt = at;
      ++attempt;
    }
    // Fewest running wins, then least recently served: (0, 9) beats (1, 3), and (1, 3) beats (1,
    // 5).
    if (ready &&
        (best == nullptr || std::tie(source.running, source.lastServed) < std::tie(best->running, best->lastServed))) {
      best = &source;
      bestAttempt = *ready;
    }
    // Idle sources are dropped so the map does not grow with every network seen. `best` stays
    // valid: it still has a waiting attempt, and erasing other entries does not move it.
    if (source.waiting.empty() && source.running == 0) {
      it = sources_.erase(it);
    } else {
      ++it;
    }
  }
  if (best == nullptr) return nullptr;
  AttemptPtr attempt = std::move(*bestAttempt);
  best->waiting.erase(bestAttempt);
  --waiting_;
  ++best->running;
  best->lastServed = ++served_;
  return attempt;
}

void LoginQueue::finished(const std::string& source) {
  auto it = sources_.find(source);
  if (it == sources_.end()) return;
  if (it->second.running > 0) --it->second.running;
  forgetIfIdle(it);
}

void LoginQueue::forgetIfIdle(std::unordered_map<std::string, Source>::iterator it) {
  if (it != sources_.end() && it->second.waiting.empty() && it->second.running == 0) sources_.erase(it);
}

// Neighbouring addresses share one source, so changing the last IPv4 octet or the lower 64 bits of
// an IPv6 address gains no extra turns. An IPv4-mapped IPv6 address counts as its IPv4 form, and
// text that does not parse is its own source.
std::string LoginQueue::sourceOf(const std::string& peer) {
  const std::string::size_type colon = peer.find(':');
  const std::string scheme = colon == std::string::npos ? "" : peer.substr(0, colon + 1);
  std::error_code error;
  asio::ip::address address = asio::ip::make_address(peer.substr(scheme.size()), error);
  if (error) return peer;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    bytes[3] = 0;
    return scheme + asio::ip::address_v4(bytes).to_string() + "/24";
  }
  auto bytes = address.to_v6().to_bytes();
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return scheme + asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace orvane::broker
