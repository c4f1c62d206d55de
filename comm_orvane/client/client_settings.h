// Settings of a client: the defaults and what setTimeout changes, beside
// the options of its remote string (transport/remote_options.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/ov_result.h"
#include "transport/remote_options.h"

namespace orvane::client {

// The remote string's options first (requestTimeoutMs, trustedBrokerUids, inProcess).
struct ClientSettings : transport::RemoteOptions {
  uint32_t pingMs = 2000;             // heartbeat period while the connection is quiet
  uint32_t idleMs = 5000;             // a heartbeat not answered within this counts as lost
  uint32_t reconnectMs = 100;         // first reconnect delay, doubled up to kMaxReconnectMs
  uint32_t sendQueueLimit = 1000;     // "ZmqHWMSnd": messages queued for sending
  uint32_t receiveQueueLimit = 1000;  // "ZmqHWMRcv": unasked messages queued for delivery
};

inline constexpr uint32_t kMinReconnectMs = 10;
inline constexpr uint32_t kMaxReconnectMs = 5000;

}  // namespace orvane::client
