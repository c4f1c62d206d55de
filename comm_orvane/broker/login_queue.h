// The logins waiting for a password check, queued by source so that one
// source's logins wait behind each other and not in front of everyone
// else's. A source is a network (an IPv4 /24, an IPv6 /64): addresses an
// attacker can hold by the hundred count as one. The next check goes to the
// source with the fewest checks running, the one served least recently
// first; within a source, to the oldest attempt whose address the throttle
// lets through. Both the whole queue and each source are bounded.
//
// Threading: not synchronised; the login service's scheduling thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::broker {

enum class LoginVerdict { Accepted, Refused, Busy };

struct LoginAttempt {
  std::string user;
  std::string password;
  std::string peer;    // the address, for the throttle
  std::string source;  // sourceOf(peer), for the queue
  std::function<bool()> abandoned;
  std::function<void(LoginVerdict)> verdict;
  LoginAttempt() = default;
  LoginAttempt(const LoginAttempt&) = delete;
  LoginAttempt& operator=(const LoginAttempt&) = delete;
  ~LoginAttempt();
};

class LoginQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using AttemptPtr = std::shared_ptr<LoginAttempt>;
  // When an attempt from an address may be checked.
  using ReadyAt = std::function<Clock::time_point(const std::string& peer, Clock::time_point now)>;

  LoginQueue(size_t limit, size_t perSource) : limit_(limit), perSource_(perSource) {}

  // False when the queue or the attempt's source is full.
  bool push(AttemptPtr attempt);
  // The next attempt to check, or null; `wakeAt` then tells when an attempt
  // held back by the throttle becomes ready, if any waits. Abandoned
  // attempts are dropped on the way.
  AttemptPtr pop(const ReadyAt& readyAt, Clock::time_point now, std::optional<Clock::time_point>& wakeAt);
  // The check of an attempt popped from `source` has ended.
  void finished(const std::string& source);
  size_t waiting() const { return waiting_; }

  // "tcp:192.0.2.7" -> "tcp:192.0.2.0/24"; an IPv6 address -> its /64.
  static std::string sourceOf(const std::string& peer);

 private:
  struct Source {
    std::deque<AttemptPtr> waiting;
    unsigned running = 0;
    uint64_t lastServed = 0;
  };
  void forgetIfIdle(std::unordered_map<std::string, Source>::iterator it);

  const size_t limit_;
  const size_t perSource_;
  std::unordered_map<std::string, Source> sources_;
  size_t waiting_ = 0;
  uint64_t served_ = 0;
};

}  // namespace orvane::broker
