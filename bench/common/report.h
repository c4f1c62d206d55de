// The table every benchmark prints, and the results file through which a
// later benchmark of the same run computes its ratio to an earlier one.
#pragma once

#include <optional>
#include <string>

#include "common/latency.h"

namespace bench {

void printHeading(const std::string& title);
// "label   samples   median   p99   note"
void printLatency(const std::string& label, const LatencySummary& summary, const std::string& note = "");
// "label   value unit   note"
void printFigure(const std::string& label, double value, const std::string& unit, const std::string& note = "");

// Appends "key value" to `path` (nothing when `path` is empty).
void recordResult(const std::string& path, const std::string& key, double value);
// The last value recorded under `key`, if any.
std::optional<double> readResult(const std::string& path, const std::string& key);

// "1.23x (target within 1.3x)" or "-" when the baseline is missing.
std::string ratioNote(std::optional<double> value, std::optional<double> baseline, double target,
                      const std::string& baselineName);

}  // namespace bench
