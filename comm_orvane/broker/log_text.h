// Pieces of the broker's log lines.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::broker {

// Text from a peer as one log line: control characters (a newline that
// would start a forged line) and backslashes are written as \xNN.
std::string printable(std::string_view text);

std::string connectionName(uint64_t id);

}  // namespace orvane::broker
