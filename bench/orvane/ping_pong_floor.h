// Bare ping-pongs of a 100-byte message between two threads of this
// process, with no Orvane code: over a Unix socket pair, over loopback TCP
// and over loopback TLS 1.3 with blocking OpenSSL calls (read-ahead on, as
// in ours). What TLS adds to one round trip here is the floor of what it
// adds to a read whose client leg goes over TLS instead of IPC.
#pragma once

#include <memory>
#include <string>

namespace bench::orvane_bench {

class PingPong {
 public:
  enum class Kind { Unix, Tcp, Tls };
  // `certificate` and `key` (PEM files) serve the TLS kind only. Throws
  // std::runtime_error when the pair cannot be set up.
  static std::unique_ptr<PingPong> open(Kind kind, const std::string& certificate = "", const std::string& key = "");
  virtual ~PingPong() = default;
  // One message there and back; false on failure.
  virtual bool roundTrip() = 0;
};

}  // namespace bench::orvane_bench
