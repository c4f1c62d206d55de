// Round-trip timing: samples, their summary, and the two request patterns
// every latency benchmark reports (back-to-back, and after the machine was
// idle, which costs thread wake-ups).
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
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

// Times `roundTrip()` (which returns false on failure) `plan.samples` times
// after `plan.warmUp` untimed calls; throws std::runtime_error naming
// `what` when a round trip fails.
template <typename RoundTrip>
LatencySummary measureRoundTrips(const RoundTripPlan& plan, const std::string& what, RoundTrip&& roundTrip) {
  for (size_t i = 0; i < plan.warmUp; ++i)
    if (!roundTrip()) throw std::runtime_error(what + ": round trip failed during warm-up");
  std::vector<double> samples;
  samples.reserve(plan.samples);
  for (size_t i = 0; i < plan.samples; ++i) {
    if (plan.idleBefore.count() > 0) std::this_thread::sleep_for(plan.idleBefore);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = roundTrip();
    const auto end = std::chrono::steady_clock::now();
    if (!ok) throw std::runtime_error(what + ": round trip failed");
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return summarize(std::move(samples));
}

// Median of repeated measurements of anything (rates, durations).
double median(std::vector<double> values);

}  // namespace bench
