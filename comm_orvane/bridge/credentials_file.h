// A site's NATS credentials, read from a file of its own so that they never
// appear on a command line, in a process listing or in a log.
#pragma once

#include <string>

#include "middleware/ov_result.h"

namespace orvane::bridge {

struct NatsCredentials {
  std::string user;
  std::string password;
  std::string token;
  std::string credsFile;  // a JWT and NKey seed file as the NATS tools write it
};

// Lines "key=value" (user, password, token, creds); '#' starts a comment.
// The file must be the process user's own and not writable by others (as
// the broker's users file). `error` names the file and the line, never a
// value.
OvResult readCredentialsFile(const std::string& path, NatsCredentials& out, std::string& error);

}  // namespace orvane::bridge
