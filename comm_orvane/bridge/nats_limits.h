// What a NATS server refuses: a control line (the PUB line with its subject
// and reply subject) over max_control_line closes the connection, and a
// payload over max_payload is refused. Checked before sending, so that a
// request over either ends with OV_LIMIT_MAX and the link stays up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::bridge {

// The server's default; a deployment that raises it tells the bridge too.
inline constexpr size_t kDefaultMaxControlLine = 4096;

struct NatsLimits {
  size_t maxControlLine = kDefaultMaxControlLine;
  int64_t maxPayload = 1024 * 1024;  // replaced by what the server announces

  // "HPUB <subject> <reply> <header bytes> <total bytes>\r\n"
  bool controlLineFits(std::string_view subject, std::string_view reply) const {
    constexpr size_t kVerbAndNumbers = 5 + 3 + 2 * 20 + 2;
    return subject.size() + reply.size() + kVerbAndNumbers <= maxControlLine;
  }
  bool payloadFits(size_t bytes) const { return static_cast<int64_t>(bytes) <= maxPayload; }
};

}  // namespace orvane::bridge
