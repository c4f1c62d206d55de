// A short busy wait before a blocking one. A thread that sleeps on a
// condition variable or in poll() for an answer costs a wake-up on another
// CPU when the answer comes (most of a local round trip); one that watches
// for it a few tens of microseconds first sees an answer that comes that
// soon without it. The spin is bounded by its budget and yields the CPU now
// and then, so that on a busy machine the thread we wait for may run here.
#pragma once

#include <sched.h>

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

}  // namespace orvane::transport
