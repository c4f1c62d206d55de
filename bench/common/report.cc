/*
 * Formats the benchmark tables, appends figures to a results file and judges ratios against
 * targets. ratioNote and gainNote put missed targets on one list for the whole process, and
 * targetsStatus prints that list and turns it into an exit status, so it belongs after the last
 * note.
 */
#include "common/report.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace bench {

void printHeading(const std::string& title) {
  std::printf("\n%s\n", title.c_str());
  std::printf("  %-44s %8s %11s %11s  %s\n", "benchmark", "samples", "median", "p99", "note");
  std::fflush(stdout);
}

void printLatency(const std::string& label, const LatencySummary& summary, const std::string& note) {
  std::printf("  %-44s %8zu %8.1f us %8.1f us  %s\n", label.c_str(), summary.samples, summary.medianUs, summary.p99Us,
              note.c_str());
  std::fflush(stdout);
}

void printFigure(const std::string& label, double value, const std::string& unit, const std::string& note) {
  std::printf("  %-44s %20.1f %-10s  %s\n", label.c_str(), value, unit.c_str(), note.c_str());
  std::fflush(stdout);
}

void recordResult(const std::string& path, const std::string& key, double value) {
  if (path.empty()) return;
  // Opened for appending on each call, so figures of earlier calls and runs stay in the file,
  // repeated keys included.
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << value << '\n';
}

namespace {
// Created on first use and shared by the functions below; it has no lock.
std::vector<std::string>& missedTargets() {
  static std::vector<std::string> missed;
  return missed;
}
}  // namespace

// Lower is better here: 120 against a baseline of 100 is 1.20x and meets a target of 1.30.
std::string ratioNote(double value, double baseline, double target, const std::string& baselineName) {
  const bool known = baseline > 0;
  const bool met = known && value / baseline <= target;
  char text[200];
  if (target > 0 && !met) {
    std::snprintf(text, sizeof(text), "%s: %.2fx, target %.2fx", baselineName.c_str(), known ? value / baseline : 0.0,
                  target);
    missedTargets().emplace_back(text);
  }
  // Comes after the miss is noted, so an unknown baseline with a target still affects the exit
  // status, and before the divisions below.
  if (!known) return "-";
  if (target > 0)
    std::snprintf(text, sizeof(text), "%.2fx %s (target <= %.2fx: %s)", value / baseline, baselineName.c_str(), target,
                  met ? "met" : "MISSED");
  else
    std::snprintf(text, sizeof(text), "%.2fx %s", value / baseline, baselineName.c_str());
  return text;
}

// Higher is better here: 310 against 100 is 3.10x and meets 3.00. A baseline that is not positive
// counts as a gain of 0.00x, which misses any positive target.
std::string gainNote(double value, double baseline, double target, const std::string& baselineName) {
  const double gain = baseline > 0 ? value / baseline : 0.0;
  const bool met = gain >= target;
  char text[200];
  if (!met) {
    std::snprintf(text, sizeof(text), "%s: %.2fx, target >= %.2fx", baselineName.c_str(), gain, target);
    missedTargets().emplace_back(text);
  }
  std::snprintf(text, sizeof(text), "%.2fx %s (target >= %.2fx: %s)", gain, baselineName.c_str(), target,
                met ? "met" : "MISSED");
  return text;
}

int targetsStatus() {
  if (missedTargets().empty()) return 0;
  std::printf("\nTargets missed:\n");
  for (const std::string& missed : missedTargets()) std::printf("  %s\n", missed.c_str());
  std::fflush(stdout);
  // Differs from the 1 that runProgram returns for an exception, so a caller can tell a missed
  // target from a failed run.
  return 3;
}

}  // namespace bench
