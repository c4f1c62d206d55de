// An executor on the broker's main event loop whose handlers run under the
// router lock: the timers and hand-offs of the routing state (node
// timeouts, silence checks, subscription sampling, answers of local nodes,
// login verdicts) are scheduled through it, so that they never run beside
// a connection's thread routing a frame.
//
// Threading: any thread; its handlers run on the main loop's thread.
#pragma once

#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <utility>

#include "broker/router_lock.h"

namespace orvane::broker {

class LockedExecutor {
 public:
  LockedExecutor(asio::io_context::executor_type inner, RouterMutex& mutex)
      : inner_(std::move(inner)), mutex_(&mutex) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return inner_.context(); }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  // Never runs a handler inside execute(), whatever is asked.
  LockedExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  RouterMutex& mutex() const { return *mutex_; }

  template <typename Function>
  void execute(Function&& function) const {
    asio::post(inner_, [mutex = mutex_, function = std::forward<Function>(function)]() mutable {
      RouterLock lock(*mutex);
      function();
    });
  }

  friend bool operator==(const LockedExecutor& a, const LockedExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.mutex_ == b.mutex_;
  }
  friend bool operator!=(const LockedExecutor& a, const LockedExecutor& b) noexcept { return !(a == b); }

 private:
  asio::io_context::executor_type inner_;
  RouterMutex* mutex_;
};

}  // namespace orvane::broker
