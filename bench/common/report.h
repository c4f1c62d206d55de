// The table every benchmark prints, and the results file: a record of every
// figure of one run, from which the JavaScript benchmarks also take the copy
// yardstick.
#pragma once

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
// "1.23x of <baselineName> (target <= 1.30x: met)", or "... MISSED"; no
// target part when `target` is 0, "-" when the baseline is not positive. A
// missed target (or a missing baseline) is remembered for targetsStatus().
std::string ratioNote(double value, double baseline, double target, const std::string& baselineName);
// "3.10x <baselineName> (target >= 3.00x: met)": a target the value must
// reach, not stay under; a miss is remembered as ratioNote's are.
std::string gainNote(double value, double baseline, double target, const std::string& baselineName);
// Prints the targets that ratioNote saw missed; 3 when there were any, else 0
// (the exit status of a benchmark program).
int targetsStatus();

}  // namespace bench
