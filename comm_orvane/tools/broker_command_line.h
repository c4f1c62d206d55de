// The command line of orvane-broker.
#pragma once

#include <string>
#include <vector>

#include "broker/broker_options.h"

namespace orvane::tools {

struct BrokerCommandLine {
  broker::BrokerOptions broker;
  std::vector<std::string> memorySubtrees;
  bool help = false;
  bool version = false;
  // Options of the TCP listener and its users file go here when TCP is built.
};

// False, with `error` set, for an unknown option or a bad value.
bool parseBrokerCommandLine(int argc, const char* const* argv, BrokerCommandLine& out, std::string& error);
const char* brokerUsage();

}  // namespace orvane::tools
