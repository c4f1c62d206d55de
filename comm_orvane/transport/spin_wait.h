// A short busy wait before a blocking one. A thread that sleeps on a
// condition variable or in poll() for an answer costs a wake-up on another
// CPU when the answer comes (most of a local round trip); one that watches
// for it a few tens of microseconds first sees an answer that comes that
// soon without it. The spin is bounded by its budget and does not yield:
// on a busy machine a yield hands the CPU to a busy thread for a whole time
// slice; a spin that lost its CPU stops the spinning instead (SpinPolicy).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "transport/stream.h"

namespace orvane::transport {

// The budget of clients and providers unless their remote string says
// otherwise (`spinUs=`, remote_options.h); 0 turns spinning off.
inline constexpr uint32_t kDefaultSpinUs = 50;
// Over TLS (tcp://) spinning is off unless asked for: a TLS record costs
// the broker enough that the spinner, queued beside it on one CPU, often
// held its answer up (the side-by-side suite's read over TLS took 58 µs
// spinning against 43-45 µs sleeping, while a separate run gained 27%).
inline constexpr uint32_t kDefaultTlsSpinUs = 0;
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
// did. With a budget of 0, `ready` is not called at all. `descheduled`,
// when given, is set when the thread lost its CPU meanwhile (a gap between
// two rounds far longer than a round).
template <class Ready>
bool spinUntil(uint32_t budgetUs, Ready&& ready, bool* descheduled = nullptr) {
  if (budgetUs == 0) return false;
  constexpr int kPausesPerRound = 8;  // about 0.2 µs on current x86
  constexpr auto kDescheduledGap = std::chrono::microseconds(20);
  Clock::time_point last = Clock::now();
  const Clock::time_point deadline = last + std::chrono::microseconds(budgetUs);
  for (;;) {
    if (ready()) return true;
    for (int i = 0; i < kPausesPerRound; ++i) cpuRelax();
    const Clock::time_point now = Clock::now();
    if (descheduled != nullptr && now - last > kDescheduledGap) *descheduled = true;
    last = now;
    if (now >= deadline) return ready();
  }
}

// Whether a waiter spins, learnt from the waits of one connection. It
// spins while its recent answers came within the budget, since spinning
// for an answer that takes longer only burns the CPU. It stops for a while
// after a spin that did not see its answer: the kernel often queues the
// thread a waiter has just woken on the waiter's own CPU, expecting the
// waiter to sleep, and a spinner then holds up the very answer it waits
// for; each such spin in a row doubles the pause. And not for the next
// 1000 waits after a spin lost its CPU: on a machine with more runnable
// threads than CPUs a spinning thread takes the time that the thread it
// waits for needs, and, never sleeping, it is itself preempted for whole
// time slices (a sleeper is woken ahead of busy threads). Each wait
// reports how long its answer took, spun or slept. Not synchronised: one
// waiter at a time.
class SpinPolicy {
 public:
  explicit SpinPolicy(uint32_t budgetUs) : budgetUs_(budgetUs) {}

  // The budget of the next wait: 0 when it should not spin.
  uint32_t budgetUs() const { return pausedWaits_ == 0 && typicalUs_ <= budgetUs_ ? budgetUs_ : 0; }
  // `took`: from the start of the wait to the answer; `descheduled`: what
  // spinUntil said of its spin.
  void waited(Clock::duration took, bool descheduled) {
    if (budgetUs_ == 0) return;
    const bool spun = budgetUs() > 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    if (descheduled) {
      pausedWaits_ = kPausedWaits;
    } else if (spun && us > budgetUs_) {
      pausedWaits_ = missedPause_;
      missedPause_ = std::min(missedPause_ * 2, kPausedWaits);
    } else {
      if (spun) missedPause_ = kFirstMissedPause;
      if (pausedWaits_ > 0) --pausedWaits_;
    }
    // A rare slow answer weighs no more than a few budgets, so that one
    // stops the spinning for a few waits at most.
    const uint64_t sample = us < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(us), 4ULL * budgetUs_);
    typicalUs_ = (7 * typicalUs_ + sample) / 8;
  }

 private:
  static constexpr uint32_t kPausedWaits = 1000;
  static constexpr uint32_t kFirstMissedPause = 16;

  const uint32_t budgetUs_;
  uint64_t typicalUs_ = 0;                    // a moving average of the recent waits
  uint32_t pausedWaits_ = 0;                  // waits left without spinning
  uint32_t missedPause_ = kFirstMissedPause;  // the pause after the next spin that misses its answer
};

}  // namespace orvane::transport
