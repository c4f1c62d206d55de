// The "key=value&key=value" lists of the remote addresses and call options.
#pragma once

#include <string_view>

namespace orvane::transport {

// Calls `item(key, value)` for each item of `list`, in order; false when an
// item has no '=' or `item` refuses it. An empty list, or an empty item at
// its end, holds nothing.
template <typename Item>
bool forEachQueryItem(std::string_view list, Item item) {
  while (!list.empty()) {
    const size_t amp = list.find('&');
    const std::string_view entry = list.substr(0, amp);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || !item(entry.substr(0, eq), entry.substr(eq + 1))) return false;
    if (amp == std::string_view::npos) break;
    list.remove_prefix(amp + 1);
  }
  return true;
}

}  // namespace orvane::transport
