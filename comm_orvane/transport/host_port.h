// "HOST:PORT" as remote strings and listen addresses write it: HOST is a
// name, an IPv4 address or a bracketed IPv6 address ("[::1]:7000").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::transport {

// False for anything else. Port 0 (an ephemeral port, for a listener) is
// accepted only when `allowPortZero`.
bool parseHostPort(std::string_view text, bool allowPortZero, std::string& host, uint16_t& port);
// The reverse, bracketing IPv6 addresses.
std::string formatHostPort(const std::string& host, uint16_t port);

}  // namespace orvane::transport
