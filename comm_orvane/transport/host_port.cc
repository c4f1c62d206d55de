/*
 * Splits and joins host and port text. The colon before the port is found first, behind the
 * closing bracket or as the last colon, and what follows must be a plain decimal port.
 */
#include "transport/host_port.h"

namespace orvane::transport {
namespace {

bool parsePort(std::string_view text, bool allowZero, uint16_t& out) {
  // Five digits give at most 99999, so the value cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if ((value == 0 && !allowZero) || value > 65535) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool parseHostPort(std::string_view text, bool allowPortZero, std::string& host, uint16_t& port) {
  size_t colon;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    // For [::1]:7000, close is 4, the host becomes ::1 and colon 5.
    host = std::string(text.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(text.substr(0, colon));
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs brackets
  }
  // On false, host may already be overwritten; port is not.
  return !host.empty() && parsePort(text.substr(colon + 1), allowPortZero, port);
}

std::string formatHostPort(const std::string& host, uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace orvane::transport
