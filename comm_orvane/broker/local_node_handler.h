// The nodes attached to the broker itself (local_nodes.h): their
// attachment, the Sample requests of the subscription engine read from
// them directly, and what they report back to the engine. Their node
// requests run through NodeRequests like any provider's.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/local_nodes.h"
#include "broker/out_frame.h"
#include "middleware/i_provider_node.h"

namespace orvane::broker {

class RegistrationHandler;
class SubscriptionEngine;

class LocalNodeHandler {
 public:
  LocalNodeHandler(RegistrationHandler& registrations, SubscriptionEngine& engine)
      : registrations_(registrations), engine_(engine) {}
  LocalNodeHandler(const LocalNodeHandler&) = delete;
  LocalNodeHandler& operator=(const LocalNodeHandler&) = delete;

  OvResult attach(uint64_t id, std::string_view pattern, IProviderNode& node, bool reportsChanges);
  // No call into the node starts after this.
  void detach(uint64_t id) { nodes_.erase(id); }
  IProviderNode* find(uint64_t id) const;

  void setGate(std::shared_ptr<LocalGate> gate) { gate_ = std::move(gate); }
  const std::shared_ptr<LocalGate>& gate() const { return gate_; }

  // A frame of the engine to local node `id`: a Sample is read from the
  // node; anything else, or an unknown node, is refused (false).
  bool sendTo(uint64_t id, const OutFrame& frame);
  void onSampleAnswer(uint64_t node, uint64_t requestId, const std::vector<uint8_t>& body);
  void onChange(uint64_t node, const std::string& address, OvResult status, const std::vector<uint8_t>& value);

 private:
  // Reads every address of a Sample from the node and hands the answers to
  // the engine once all are in (never inside sendTo: the engine records
  // the sample after sending it).
  void sample(IProviderNode& node, uint64_t id, uint64_t requestId, const std::vector<uint8_t>& body);

  RegistrationHandler& registrations_;
  SubscriptionEngine& engine_;
  std::unordered_map<uint64_t, IProviderNode*> nodes_;
  std::shared_ptr<LocalGate> gate_;
};

}  // namespace orvane::broker
