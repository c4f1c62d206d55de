#include "common/report.h"

#include <cstdio>
#include <fstream>
#include <sstream>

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

std::optional<double> readResult(const std::string& path, const std::string& key) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  std::optional<double> found;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double value = 0;
    if (fields >> name >> value && name == key) found = value;
  }
  return found;
}

std::string ratioNote(std::optional<double> value, std::optional<double> baseline, double target,
                      const std::string& baselineName) {
  if (!value || !baseline || *baseline <= 0) return "-";
  char text[160];
  std::snprintf(text, sizeof(text), "%.2fx %s (target within %.1fx)", *value / *baseline, baselineName.c_str(), target);
  return text;
}

}  // namespace bench
