// orvane-broker rule add|list|remove: edits the rules file of a broker
// (security/rules_file.h); a running broker picks the change up itself.
#pragma once

#include <iosfwd>

#include "tools/broker_command_line.h"

namespace orvane::tools {

// The exit status.
int runRuleCommand(const BrokerCommandLine& command, std::ostream& out, std::ostream& err);

}  // namespace orvane::tools
