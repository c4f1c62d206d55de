// A short busy wait before a blocking one. A thread that sleeps on a
// condition variable or in poll() for an answer costs a wake-up on another
// CPU when the answer comes (most of a local round trip); one that watches
// for it a few tens of microseconds first sees an answer that comes that
// soon without it. The spin is bounded by its budget and yields the CPU now
// and then, so that on a busy machine the thread we wait for may run here.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "transport/stream.h"

namespace orvane::transport {

// The budget of clients and providers unless their remote string says
// otherwise (`spinUs=`, remote_options.h); 0 turns spinning off.
inline constexpr uint32_t kDefaultSpinUs = 50;
// Beyond this a spin is no longer short.
inline constexpr uint32_t kMaxSpinUs = 10000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Calls `ready` until it gives true or `budgetUs` has passed; true when it
// did. With a budget of 0, `ready` is not called at all.
template <class Ready>
bool spinUntil(uint32_t budgetUs, Ready&& ready) {
  if (budgetUs == 0) return false;
  constexpr int kPausesPerRound = 8;   // about 0.2 µs on current x86
  constexpr int kRoundsPerYield = 32;  // a sched_yield about every 7 µs
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(budgetUs);
  for (int round = 1;; ++round) {
    if (ready()) return true;
    for (int i = 0; i < kPausesPerRound; ++i) cpuRelax();
    if (Clock::now() >= deadline) return ready();
    if (round % kRoundsPerYield == 0) sched_yield();
  }
}

// Whether a waiter spins, learnt from the waits of one connection: it spins
// while its recent answers came within the budget, since spinning for an
// answer that takes longer only burns the CPU. Each wait reports how long
// its answer took, spun or slept. Not synchronised: one waiter at a time.
class SpinPolicy {
 public:
  explicit SpinPolicy(uint32_t budgetUs) : budgetUs_(budgetUs) {}

  // The budget of the next wait: 0 while recent answers came later.
  uint32_t budgetUs() const { return typicalUs_ <= budgetUs_ ? budgetUs_ : 0; }
  void waited(Clock::duration took) {
    if (budgetUs_ == 0) return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    // A rare slow answer weighs no more than a few budgets, so that one
    // stops the spinning for a few waits at most.
    const uint64_t sample = us < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(us), 4ULL * budgetUs_);
    typicalUs_ = (7 * typicalUs_ + sample) / 8;
  }

 private:
  const uint32_t budgetUs_;
  uint64_t typicalUs_ = 0;  // a moving average of the recent waits
};

}  // namespace orvane::transport
