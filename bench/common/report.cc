#include "common/report.h"

#include <cstdio>
#include <fstream>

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
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << value << '\n';
}

std::string ratioNote(double value, double baseline, double target, const std::string& baselineName) {
  if (!(baseline > 0)) return "-";
  char text[160];
  if (target > 0)
    std::snprintf(text, sizeof(text), "%.2fx %s (target within %.1fx)", value / baseline, baselineName.c_str(), target);
  else
    std::snprintf(text, sizeof(text), "%.2fx %s", value / baseline, baselineName.c_str());
  return text;
}

}  // namespace bench
