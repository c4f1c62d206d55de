// Where a broker of an IPC directory listens, and the checks around it.
//
// <dir>/broker.sock is the socket (mode 0600), <dir>/broker.lock the lock
// file that a running broker holds with flock(). <dir> is the system's IPC
// path or, when that is empty, the per-user default: $XDG_RUNTIME_DIR/orvane
// when XDG_RUNTIME_DIR is set and writable, else /tmp/orvane-<uid>.
#pragma once

#include <string>

#include "middleware/ov_result.h"

namespace orvane::transport {

// sun_path holds 108 bytes including the final NUL.
inline constexpr size_t kMaxSocketPathLength = 107;

struct IpcEndpoint {
  std::string directory;
  std::string socketPath;
  std::string lockPath;
  bool isDefaultDirectory = false;
};

std::string defaultIpcDirectory();
IpcEndpoint ipcEndpointFor(const std::string& ipcPath);

// Makes the directory usable for a broker: creates it with mode 0700 when
// missing (parents included). A default directory must be a real directory
// owned by us with no group or other permissions, since anyone can create
// names under /tmp. OV_PERMISSION_DENIED when a missing directory may not
// be created, OV_INVALID_CONFIGURATION when it cannot be (a file in the
// way) or the path is too long. On failure `error` holds a message for the
// log.
OvResult prepareIpcDirectory(const IpcEndpoint& endpoint, std::string& error);

}  // namespace orvane::transport
