// The lock file beside a broker socket. The broker that holds the lock owns
// the endpoint: it may replace a socket file left behind by a broker that
// died, while a second broker is refused for as long as the first runs.
// The kernel drops the lock when the holder's process ends, however it ends.
#pragma once

#include <string>

#include "middleware/ov_result.h"

namespace orvane::transport {

class BrokerLock {
 public:
  BrokerLock() = default;
  BrokerLock(BrokerLock&& other) noexcept;
  BrokerLock& operator=(BrokerLock&& other) noexcept;
  BrokerLock(const BrokerLock&) = delete;
  BrokerLock& operator=(const BrokerLock&) = delete;
  ~BrokerLock();

  // OV_OK; OV_ALREADY_EXISTS when a live broker holds it; another bad code
  // when the file cannot be opened. `error` explains a failure.
  static OvResult acquire(const std::string& lockPath, BrokerLock& out, std::string& error);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace orvane::transport
