/*
 * Keeps a failure count and the time of the last failure for each peer address, and derives from
 * them the earliest time of the next check. The caller asks notBefore first and reports the
 * outcome afterwards; the time is passed in, so no clock is read here.
 */
#include "security/login_throttle.h"

#include <algorithm>

namespace orvane::security {
namespace {

constexpr auto kForgetAfter = std::chrono::minutes(10);

}  // namespace

LoginThrottle::Clock::duration LoginThrottle::delayAfter(unsigned failures) {
  if (failures == 0) return Clock::duration::zero();
  // One failure gives 100 ms, five give 1600 ms; six would give 3200 ms and are cut to 2 s. The
  // limit of 5 keeps the shift small for any count.
  const unsigned doublings = std::min(failures - 1, 5u);
  return std::min<Clock::duration>(std::chrono::milliseconds(100) * (1u << doublings), std::chrono::seconds(2));
}

LoginThrottle::Clock::time_point LoginThrottle::notBefore(const std::string& peer, Clock::time_point now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return now;
  const Peer& state = it->second;
  if (now - state.lastFailure > kForgetAfter) {
    peers_.erase(it);
    return now;
  }
  return std::max(now, state.lastFailure + delayAfter(state.failures));
}

void LoginThrottle::recordFailure(const std::string& peer, const std::string& user, Clock::time_point now) {
  // Room is made before the reference below is taken, since forgetOld erases entries. A peer
  // already tracked needs none.
  if (peers_.size() >= kMaxPeers && peers_.count(peer) == 0) forgetOld(now);
  Peer& state = peers_[peer];
  ++state.failures;
  state.lastFailure = now;
  auto name = state.byName.find(user);
  if (name != state.byName.end()) {
    ++name->second;
  } else if (state.byName.size() < kNamesPerPeer) {
    state.byName.emplace(user, 1);
  }
}

void LoginThrottle::recordSuccess(const std::string& peer, const std::string& user) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  Peer& state = it->second;
  auto name = state.byName.find(user);
  if (name == state.byName.end()) return;
  // Each count in byName is also part of `failures`, so this cannot go below zero. With 2 failures
  // for one name and 3 for another, a success of the second leaves 2.
  state.failures -= name->second;
  state.byName.erase(name);
  if (state.failures == 0) peers_.erase(it);
}

void LoginThrottle::forgetOld(Clock::time_point now) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    it = now - it->second.lastFailure > kForgetAfter ? peers_.erase(it) : std::next(it);
  }
  while (peers_.size() >= kMaxPeers) {
    auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailure < b.second.lastFailure;
    });
    peers_.erase(oldest);
  }
}

}  // namespace orvane::security
