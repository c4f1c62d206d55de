// Settings of a client: the defaults, what setTimeout changes, and the
// options of the remote string.
//
//   ipc://                          the broker of the system's IPC directory
//   ipc://?requestTimeout=<ms>      the same, with another request timeout
//   ipc://?brokerUid=<uid>          also trust a broker run by that user
//                                   (see transport/broker_trust.h)
//   ipc://?inProcess=0              the Unix socket even when the broker
//                                   runs in this process (by default its
//                                   in-process channel, without a socket:
//                                   transport/in_process_endpoint.h); options
//                                   combine with '&'
//
// The per-call `options` string of the node operations accepts
// "requestTimeout=<ms>" as well; empty means the client's setting.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/ov_result.h"

namespace orvane::client {

struct ClientSettings {
  // Longest wait of a synchronous call for its answer. Longer than the
  // broker's default node timeout, so that a node that does not answer is
  // reported as OV_TIMEOUT by the broker first.
  uint32_t requestTimeoutMs = 15000;
  uint32_t pingMs = 2000;             // heartbeat period while the connection is quiet
  uint32_t idleMs = 5000;             // a heartbeat not answered within this counts as lost
  uint32_t reconnectMs = 100;         // first reconnect delay, doubled up to kMaxReconnectMs
  uint32_t sendQueueLimit = 1000;     // "ZmqHWMSnd": messages queued for sending
  uint32_t receiveQueueLimit = 1000;  // "ZmqHWMRcv": unasked messages queued for delivery
  // Users besides us and root whose broker we talk to.
  std::vector<uid_t> trustedBrokerUids;
  // A broker of this process is reached through its in-process channel.
  bool inProcess = true;
};

inline constexpr uint32_t kMinReconnectMs = 10;
inline constexpr uint32_t kMaxReconnectMs = 5000;

// Parses "ipc://" with its options. False for any other remote string.
bool parseIpcRemote(const std::string& remote, ClientSettings& settings);
// Parses a per-call options string; OV_INVALID_VALUE for one we do not know.
OvResult parseCallOptions(const std::string& options, uint32_t& requestTimeoutMs);

}  // namespace orvane::client
