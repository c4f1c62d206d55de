// Connection auth tokens: 128 random bits from the kernel, as 32 hex digits.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::transport {

std::string newAuthToken();
// A random non-zero number naming a client or provider object.
uint64_t newInstanceId();

}  // namespace orvane::transport
