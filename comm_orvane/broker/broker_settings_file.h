// <ipc dir>/broker.conf: how the owner of a broker that is started from
// code (the embedded broker of an OrvaneSystem) turns TCP on without
// changing that code. Lines "key = value"; '#' starts a comment.
//
//   tcp = 0.0.0.0:7600          listen on TCP (TLS 1.3, logins); off when absent
//   certificate = broker.crt    PEM certificate (relative to the IPC directory)
//   key = broker.key            PEM private key
//   users = users               users file
//   subscription-queue-bytes = N    and the other subscription limits
//                                   (subscription_limits.h)
//
// The file must belong to the broker's user and be writable by nobody
// else: whoever may write it decides whether a port is opened. Values the
// broker's owner already set (orvane-broker options, a limit other than its
// default) are kept.
#pragma once

#include <string>

#include "broker/broker_options.h"
#include "middleware/ov_result.h"

namespace orvane::broker {

inline constexpr const char* kBrokerSettingsFileName = "broker.conf";

// OV_OK also when there is no file. OV_INVALID_CONFIGURATION for an
// unknown key or a malformed line, OV_PERMISSION_DENIED for a file of
// another owner or writable by others; `error` explains.
OvResult applyBrokerSettingsFile(const std::string& directory, BrokerOptions& options, std::string& error);

}  // namespace orvane::broker
