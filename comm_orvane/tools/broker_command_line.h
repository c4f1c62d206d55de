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
  // "user add|passwd|remove NAME": edit the users file instead of serving.
  std::string userAction;
  std::string userName;
  // "rule add|list|remove ...": edit the rules file instead of serving;
  // the words after the action (NAME allow|deny OPERATIONS PATTERN).
  std::string ruleAction;
  std::vector<std::string> ruleWords;
  // "fingerprint": print the certificate's fingerprint instead of serving.
  bool fingerprint = false;
  bool version = false;
};

// False, with `error` set, for an unknown option or a bad value.
bool parseBrokerCommandLine(int argc, const char* const* argv, BrokerCommandLine& out, std::string& error);
const char* brokerUsage();

}  // namespace orvane::tools
