// orvane-broker user add|passwd|remove NAME and orvane-broker fingerprint.
#pragma once

#include <iosfwd>

#include "tools/broker_command_line.h"

namespace orvane::tools {

// Reads the password from `in` (twice, without echo, when it is a
// terminal), edits the users file and saves it. The exit status.
int runUserCommand(const BrokerCommandLine& command, std::istream& in, std::ostream& out, std::ostream& err);
int runFingerprintCommand(const BrokerCommandLine& command, std::ostream& out, std::ostream& err);

}  // namespace orvane::tools
