// The debug log: with ORVANE_LOG=debug in the environment, the library says
// on stderr what it connects to, what it retries and why a call failed, one
// line each ("orvane client: ..."). Lines name addresses, paths and codes,
// never a value or a password.
//
// Threading: any thread; a line is written with one write(2).
#pragma once

#include <string>
#include <string_view>

#include "transport/handshake.h"

namespace orvane::transport {

// Read from the environment once, at the first call.
bool debugLogEnabled();

void writeDebugLine(std::string_view component, std::string_view line);

// `line` is only built when the log is on.
template <typename MakeLine>
void debugLog(std::string_view component, MakeLine&& line) {
  if (debugLogEnabled()) writeDebugLine(component, line());
}

// "client" or "provider".
std::string_view roleName(PeerRole role);

}  // namespace orvane::transport
