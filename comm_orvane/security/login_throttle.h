// Slows down repeated failed logins from one peer address: after k
// failures in a row, the next attempt from that address is checked no
// earlier than 100 ms * 2^(k-1) (at most 2 s) after the previous one, and
// attempts arriving together are spaced out the same way, so opening many
// connections at once does not help. A success or 10 minutes without a
// failure forgets the address. At most kMaxPeers addresses are tracked;
// the oldest go first.
//
// Threading: not synchronised; the login service's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace orvane::security {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxPeers = 10000;

  // When an attempt from `peer` arriving at `now` may be checked.
  Clock::time_point admit(const std::string& peer, Clock::time_point now);
  void recordFailure(const std::string& peer, Clock::time_point now);
  void recordSuccess(const std::string& peer);

  static Clock::duration delayAfter(unsigned failures);

 private:
  struct Peer {
    unsigned failures = 0;
    Clock::time_point lastFailure;
    Clock::time_point nextSlot;
  };
  void forgetOld(Clock::time_point now);

  std::unordered_map<std::string, Peer> peers_;
};

}  // namespace orvane::security
