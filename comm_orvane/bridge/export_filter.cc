#include "bridge/export_filter.h"

namespace orvane::bridge {

ExportFilter::ExportFilter(const std::vector<std::string>& patterns) {
  everythingButImports_ = patterns.empty();
  for (const std::string& text : patterns) {
    registry::AddressPattern pattern;
    if (registry::AddressPattern::parse(text, pattern)) patterns_.push_back(std::move(pattern));
  }
}

bool ExportFilter::allows(std::string_view address) const {
  if (everythingButImports_) return !(address == "sites" || address.rfind("sites/", 0) == 0);
  for (const registry::AddressPattern& pattern : patterns_)
    if (patternCovers(pattern, address)) return true;
  return false;
}

bool patternCovers(const registry::AddressPattern& pattern, std::string_view address) {
  size_t index = 0;
  bool matches = true;
  registry::forEachSegment(address, [&](std::string_view segment) {
    if (index >= pattern.segments.size()) {
      matches = pattern.subtree;
      return false;
    }
    if (pattern.segments[index] != segment) {
      matches = false;
      return false;
    }
    ++index;
    return true;
  });
  // An address shorter than the pattern is above it.
  return matches && index >= pattern.segments.size();
}

}  // namespace orvane::bridge
