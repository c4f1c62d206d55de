// Round-trip timing: samples, their summary, and the two request patterns
// every latency benchmark reports (back-to-back, and after the machine was
// idle, which costs thread wake-ups).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

struct LatencySummary {
  size_t samples = 0;
  double medianUs = 0;
  double p99Us = 0;
  double minUs = 0;
};

// Nearest-rank median and 99th percentile of the samples (in microseconds).
LatencySummary summarize(std::vector<double> microseconds);

struct RoundTripPlan {
  size_t warmUp = 0;
  size_t samples = 0;
  std::chrono::milliseconds idleBefore{0};
};

inline constexpr RoundTripPlan kBackToBack{2000, 20000, std::chrono::milliseconds(0)};
inline constexpr RoundTripPlan kAfterIdle{20, 500, std::chrono::milliseconds(10)};

// Untimed calls of `roundTrip()` (which returns false on failure); throws
// std::runtime_error naming `what` when one fails.
template <typename RoundTrip>
void warmUp(size_t count, const std::string& what, RoundTrip&& roundTrip) {
  for (size_t i = 0; i < count; ++i)
    if (!roundTrip()) throw std::runtime_error(what + ": round trip failed during warm-up");
}

// Appends `count` timed round trips (in microseconds) to `samples`, each
// after `idleBefore` of sleep.
template <typename RoundTrip>
void collectRoundTrips(size_t count, std::chrono::milliseconds idleBefore, const std::string& what,
                       RoundTrip&& roundTrip, std::vector<double>& samples) {
  for (size_t i = 0; i < count; ++i) {
    if (idleBefore.count() > 0) std::this_thread::sleep_for(idleBefore);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = roundTrip();
    const auto end = std::chrono::steady_clock::now();
    if (!ok) throw std::runtime_error(what + ": round trip failed");
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
}

template <typename RoundTrip>
LatencySummary measureRoundTrips(const RoundTripPlan& plan, const std::string& what, RoundTrip&& roundTrip) {
  warmUp(plan.warmUp, what, roundTrip);
  std::vector<double> samples;
  samples.reserve(plan.samples);
  collectRoundTrips(plan.samples, plan.idleBefore, what, roundTrip, samples);
  return summarize(std::move(samples));
}

// Two round trips measured in alternating blocks, so that a change of the
// machine's load during the run weighs on both alike and their ratio stays
// honest. Each gets `plan.samples` samples in all.
inline constexpr size_t kAlternatingBlocks = 8;

template <typename RoundTripA, typename RoundTripB>
std::pair<LatencySummary, LatencySummary> measureAlternating(const RoundTripPlan& plan, const std::string& whatA,
                                                             RoundTripA&& a, const std::string& whatB, RoundTripB&& b) {
  warmUp(plan.warmUp, whatA, a);
  warmUp(plan.warmUp, whatB, b);
  std::vector<double> samplesA, samplesB;
  const size_t block = (plan.samples + kAlternatingBlocks - 1) / kAlternatingBlocks;
  while (samplesA.size() < plan.samples) {
    const size_t count = std::min(block, plan.samples - samplesA.size());
    collectRoundTrips(count, plan.idleBefore, whatA, a, samplesA);
    collectRoundTrips(count, plan.idleBefore, whatB, b, samplesB);
  }
  return {summarize(std::move(samplesA)), summarize(std::move(samplesB))};
}

}  // namespace bench
