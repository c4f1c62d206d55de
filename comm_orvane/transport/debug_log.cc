#include "transport/debug_log.h"

#include <unistd.h>

#include <cstdlib>

namespace orvane::transport {

bool debugLogEnabled() {
  static const bool enabled = [] {
    const char* level = std::getenv("ORVANE_LOG");
    return level != nullptr && std::string_view(level) == "debug";
  }();
  return enabled;
}

void writeDebugLine(std::string_view component, std::string_view line) {
  std::string text = "orvane ";
  text.append(component).append(": ").append(line).append("\n");
  // Best effort: a log that cannot be written is no reason to fail.
  const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(written);
}

std::string_view roleName(PeerRole role) { return role == PeerRole::Provider ? "provider" : "client"; }

}  // namespace orvane::transport
