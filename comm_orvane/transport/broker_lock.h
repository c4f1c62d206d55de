// The lock file beside a broker socket. The broker that holds the lock owns
// the endpoint: it may replace a socket file left behind by a broker that
// died, while a second broker is refused for as long as the first runs.
// The kernel drops the lock when the holder's process ends, however it ends.
#pragma once

#include <string>

#include "middleware/ov_result.h"
#include "transport/owned_fd.h"

namespace orvane::transport {

class BrokerLock {
 public:
  // OV_OK; OV_ALREADY_EXISTS when a live broker holds it; another bad code
  // when the file cannot be opened. `error` explains a failure.
  static OvResult acquire(const std::string& lockPath, BrokerLock& out, std::string& error);

  bool held() const { return fd_.valid(); }
  // The file stays: removing it would let a third broker lock a new file
  // while a second one still waits on the old one.
  void release() { fd_.reset(); }

 private:
  OwnedFd fd_;
};

}  // namespace orvane::transport
