/*
 * Reduces round-trip times to a count, minimum, median and 99th percentile; without samples all
 * stay zero.
 */
#include "common/latency.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

double nearestRank(const std::vector<double>& sorted, double fraction) {
  // Ranks count from 1: for 50 samples, 0.99 gives ceil(49.5) = 50, so index 49. The clamp needs
  // at least one sample.
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

LatencySummary summarize(std::vector<double> microseconds) {
  LatencySummary summary;
  summary.samples = microseconds.size();
  if (microseconds.empty()) return summary;
  std::sort(microseconds.begin(), microseconds.end());
  summary.medianUs = nearestRank(microseconds, 0.5);
  summary.p99Us = nearestRank(microseconds, 0.99);
  summary.minUs = microseconds.front();
  return summary;
}

}  // namespace bench
