// Whom a client or provider agrees to talk to over IPC, checked before any
// message is sent: anyone who can create names in the socket's directory
// could listen there in the broker's place, receive what we write and
// answer with forged values.
//
// - The socket's directory (symbolic links followed) must be owned by us, by
//   root or by a trusted uid, and must not be writable by group or others.
// - The process listening on the socket must run as us, as root or as a
//   trusted uid (SO_PEERCRED of the connected socket).
//
// Either failure is OV_PERMISSION_DENIED. Trusted uids come from the remote
// string ("ipc://?brokerUid=<uid>").
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "middleware/ov_result.h"

namespace orvane::transport {

OvResult checkSocketDirectory(const std::string& socketPath, const std::vector<uid_t>& trustedUids);
OvResult checkBrokerPeer(int fd, const std::vector<uid_t>& trustedUids);

}  // namespace orvane::transport
