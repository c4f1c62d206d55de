// The login part of a remote string, "USER:PASSWORD" before its '@', for
// tcp:// (tcp_remote.h) and ipc:// (remote_options.h) alike: both are
// percent-decoded (so "%40" is "@", "%3A" is ":") and neither may be empty.
#pragma once

#include <string>
#include <string_view>

#include "transport/handshake.h"

namespace orvane::transport {

// False for a bad escape.
bool percentDecode(std::string_view text, std::string& out);
// False unless `login` is "USER:PASSWORD" with both non-empty.
bool parseRemoteLogin(std::string_view login, Credentials& out);

}  // namespace orvane::transport
