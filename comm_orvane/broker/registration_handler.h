// Registrations: a provider's RegisterNode, UnregisterNode, SetNodeTimeout,
// RegisterType and UnregisterType frames, and the registration of a node
// attached to the broker, in the provider directory.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "broker/access_control.h"
#include "broker/broker_options.h"
#include "broker/peers.h"
#include "broker/provider_directory.h"
#include "protocol/frame_assembler.h"

namespace orvane::broker {

class BrokerConnection;

class RegistrationHandler {
 public:
  RegistrationHandler(const BrokerOptions& options, ProviderDirectory& directory, Peers& peers, AccessControl& access)
      : options_(options), directory_(directory), peers_(peers), access_(access) {}
  RegistrationHandler(const RegistrationHandler&) = delete;
  RegistrationHandler& operator=(const RegistrationHandler&) = delete;

  void onFrame(BrokerConnection& connection, protocol::InFrame& frame);
  // Registers local node `id` (local_nodes.h) for `pattern`, and logs it.
  OvResult registerLocal(uint64_t id, std::string_view pattern, bool reportsChanges);

 private:
  const BrokerOptions& options_;
  ProviderDirectory& directory_;
  Peers& peers_;
  AccessControl& access_;
};

}  // namespace orvane::broker
