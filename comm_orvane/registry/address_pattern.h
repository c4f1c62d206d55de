// Node addresses and registration patterns.
//
// An address is a path of segments separated by '/'. A registration names
// either one exact address ("a/b") or a whole subtree ("a/b/**"), which
// covers "a/b" itself and every address below it; "**" alone covers the
// whole tree. Segments are non-empty and "**" may only stand last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::registry {

struct AddressPattern {
  std::vector<std::string> segments;
  bool subtree = false;

  // False for an empty pattern, an empty segment or a misplaced "**".
  static bool parse(std::string_view text, AddressPattern& out);
  std::string text() const;
};

// Calls `visit(segment)` for each segment of `address`; stops early and
// returns false when `visit` does. The empty address has no segments.
template <typename Visit>
bool forEachSegment(std::string_view address, Visit&& visit) {
  if (address.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = address.find('/', start);
    const std::string_view segment =
        address.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!visit(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace orvane::registry
