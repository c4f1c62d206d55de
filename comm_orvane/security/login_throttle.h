// Slows down repeated failed logins from one peer address: after k
// failures in a row, no attempt from that address is checked until
// 100 ms * 2^(k-1) (at most 2 s) after the last failure. The login service
// asks again right before each check, so attempts that arrive together
// are checked one per wait, not all at once: opening many connections does
// not help. A success forgets only the failures of its own user name at
// that address: a guesser that logs in as itself between guesses keeps its
// wait. The names are tracked up to kNamesPerPeer an address; failures of
// further names are forgotten by no success. 10 minutes without a failure
// forget the address. At most kMaxPeers addresses are tracked; the oldest
// go first.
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
  static constexpr size_t kNamesPerPeer = 8;

  // When an attempt from `peer` may be checked: `now`, or later while the
  // peer is held back.
  Clock::time_point notBefore(const std::string& peer, Clock::time_point now);
  void recordFailure(const std::string& peer, const std::string& user, Clock::time_point now);
  void recordSuccess(const std::string& peer, const std::string& user);

  static Clock::duration delayAfter(unsigned failures);

 private:
  struct Peer {
    unsigned failures = 0;
    Clock::time_point lastFailure;
    // Failures by user name, for the names tracked.
    std::unordered_map<std::string, unsigned> byName;
  };
  void forgetOld(Clock::time_point now);

  std::unordered_map<std::string, Peer> peers_;
};

}  // namespace orvane::security
