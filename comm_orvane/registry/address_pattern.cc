/*
 * Converts registration patterns between text and a segment list with a subtree flag; for text
 * that parses, text() gives the same string back.
 */
#include "registry/address_pattern.h"

namespace orvane::registry {

bool AddressPattern::parse(std::string_view text, AddressPattern& out) {
  out.segments.clear();
  out.subtree = false;
  if (text.empty()) return false;
  bool valid = true;
  bool sawWildcard = false;
  forEachSegment(text, [&](std::string_view segment) {
    if (segment.empty() || sawWildcard) return valid = false;
    if (segment == "**") {
      sawWildcard = true;
      return true;
    }
    out.segments.emplace_back(segment);
    return true;
  });
  out.subtree = sawWildcard;
  return valid;
}

std::string AddressPattern::text() const {
  std::string joined;
  for (const std::string& segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  if (subtree) joined += joined.empty() ? "**" : "/**";
  return joined;
}

}  // namespace orvane::registry
