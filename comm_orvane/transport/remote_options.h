// What a remote string of "ipc://" says besides where the broker is, read
// alike for clients and providers (tcp_remote.h reads "tcp://"):
//
//   ipc://                          the broker of the system's IPC directory
//   ipc://?requestTimeout=<ms>      the same, with another request timeout
//   ipc://?brokerUid=<uid>          also trust a broker run by that user
//                                   (see broker_trust.h)
//   ipc://?inProcess=0              the Unix socket even when the broker
//                                   runs in this process (by default its
//                                   in-process channel, without a socket:
//                                   in_process_endpoint.h); options
//                                   combine with '&'
//   ipc://?spinUs=<µs>              how long a synchronous call watches for
//                                   its answer before it sleeps
//                                   (spin_wait.h); 0 sleeps at once
//   ipc://USER:PASSWORD@?...        log in as a user of the broker's users
//                                   file: that user's rules apply, not
//                                   those of our uid (percent-encoded as
//                                   in tcp://, remote_login.h)
//
// The per-call `options` string of the node operations accepts
// "requestTimeout=<ms>" as well; empty means the client's setting.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "middleware/ov_result.h"
#include "transport/handshake.h"
#include "transport/spin_wait.h"

namespace orvane::transport {

struct RemoteOptions {
  // Longest wait of a synchronous call for its answer. Longer than the
  // broker's default node timeout, so that a node that does not answer is
  // reported as OV_TIMEOUT by the broker first.
  uint32_t requestTimeoutMs = 15000;
  // Users besides us and root whose broker we talk to.
  std::vector<uid_t> trustedBrokerUids;
  // A broker of this process is reached through its in-process channel.
  bool inProcess = true;
  // Spin budget of a call that waits for its answer (spin_wait.h).
  uint32_t spinUs = kDefaultSpinUs;
};

// Parses "ipc://" with its login and options. False for any other remote
// string; `login` is left empty without a login.
bool parseIpcRemote(const std::string& remote, RemoteOptions& options, Credentials& login);
// Reads the value of a `spinUs` option (0 to kMaxSpinUs) into `spinUs`.
bool parseSpinUs(std::string_view text, uint32_t& spinUs);
// Parses a per-call options string; OV_INVALID_VALUE for one we do not know.
OvResult parseCallOptions(const std::string& options, uint32_t& requestTimeoutMs);

}  // namespace orvane::transport
