/*
 * Starts a broker and a provider process on one temporary directory and holds the caller in the
 * constructor until both have reported on stdout. Then it creates the memory node over a
 * short-lived connection of its own. A finished BrokerSetup can therefore be read from at once,
 * and any failure on the way is thrown.
 */
#include "ceiling/broker_setup.h"

#include <stdexcept>

#include "orvane/bench_addresses.h"
#include "orvane/orvane_rig.h"

namespace bench::ceiling {

namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);

std::vector<std::string> brokerCommand(const std::string& program, const std::string& ipc,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> command{program, "--ipc", ipc, "--memory", orvane_bench::kMemoryPattern};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace

// The directory is declared first because both commands need its path. Destruction runs the other
// way: provider, broker, then directory. A throw in the body also ends the processes already
// started.
BrokerSetup::BrokerSetup(const std::string& brokerProgram, const std::vector<std::string>& brokerArguments,
                         const std::string& providerProgram)
    : dir_("orvane-ceiling"),
      broker_(brokerCommand(brokerProgram, dir_.path(), brokerArguments), dir_.file("children.log")),
      provider_({providerProgram, "--ipc", dir_.path()}, dir_.file("children.log")) {
  if (!broker_.waitForLine("orvane-broker listening", kStartPatience))
    throw std::runtime_error(brokerProgram + " did not start");
  if (!provider_.waitForLine("ready", kStartPatience)) throw std::runtime_error("orvane-bench-provider did not start");
  orvane_bench::OrvaneConnection connection(dir_.path());
  orvane::Variant value;
  value.setDouble(orvane_bench::kSmallValue);
  if (ovIsBad(connection.client().createSync(kMemoryAddress, value, "")))
    throw std::runtime_error(std::string("cannot create ") + kMemoryAddress);
}

}  // namespace bench::ceiling
