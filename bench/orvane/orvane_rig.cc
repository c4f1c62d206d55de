#include "orvane/orvane_rig.h"

#include <stdexcept>

#include "common/wait_until.h"

namespace bench::orvane_bench {
namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);

}  // namespace

OrvaneRig::OrvaneRig(const std::string& brokerProgram, const std::string& providerProgram,
                     const std::function<void(const std::string& dir)>& prepare)
    : dir_("orvane-bench"),
      prepared_((prepare ? prepare(dir_.path()) : void(), true)),
      broker_({brokerProgram, "--ipc", dir_.path()}, dir_.file("children.log")),
      provider_({providerProgram, "--ipc", dir_.path()}, dir_.file("children.log")) {
  // The provider keeps reconnecting until the broker listens.
  if (!broker_.waitForLine("orvane-broker listening", kStartPatience))
    throw std::runtime_error("orvane-broker did not start");
  if (!provider_.waitForLine("ready", kStartPatience)) throw std::runtime_error("orvane-bench-provider did not start");
}

OrvaneConnection::OrvaneConnection(const std::string& ipcPath, const std::string& remote) : system_(ipcPath) {
  system_.start(false);
  client_.reset(system_.factory()->createClient(remote));
  if (!client_) throw std::runtime_error("failed to create client");
  if (!waitUntil([&] { return ovIsGood(client_->pingSync()); }, kStartPatience))
    throw std::runtime_error("the client did not reach the broker");
}

// The reset is explicit because members are destroyed only after this body, which would be too
// late for a client that has to go before stop().
OrvaneConnection::~OrvaneConnection() {
  client_.reset();
  system_.stop(true);
}

}  // namespace bench::orvane_bench
