#include "memory_provider/memory_provider.h"

#include "broker/broker.h"
#include "memory_provider/memory_node.h"
#include "registry/address_pattern.h"
#include "system/orvane_system_impl.h"

namespace orvane {

namespace {

std::string rootOf(const std::string& subtree) {
  registry::AddressPattern pattern;
  if (!registry::AddressPattern::parse(subtree, pattern)) return {};
  pattern.subtree = false;
  return pattern.text();
}

}  // namespace

MemoryProvider::MemoryProvider(OrvaneSystem& system, std::string subtree)
    : subtree_(std::move(subtree)), system_(&system), node_(std::make_unique<memory::MemoryNode>(rootOf(subtree_))) {}

MemoryProvider::MemoryProvider(broker::Broker& broker, std::string subtree)
    : subtree_(std::move(subtree)), broker_(&broker), node_(std::make_unique<memory::MemoryNode>(rootOf(subtree_))) {}

MemoryProvider::~MemoryProvider() {
  // The attachment or the provider goes first: either may call the node
  // until it has ended.
  attachment_.reset();
  if (provider_ != nullptr) provider_->stop();
  provider_.reset();
}

// The node knows each change as it happens: subscribers hear of it at once
// and the broker never samples it. Its sink is set before it is attached,
// so it never changes while the broker may call the node.
OvResult MemoryProvider::attach(broker::Broker& broker) {
  attachment_.reset();
  if (!broker.running()) return OV_NOT_INITIALIZED;
  const uint64_t id = broker.reserveLocalNodeId();
  std::shared_ptr<broker::LocalGate> gate = broker.localGate();
  node_->setChangeSink([gate, id](const std::string& address, OvResult status, const Variant* value) {
    broker::reportLocalChange(gate, id, address, status, value);
  });
  return broker.attachNode(subtree_, *node_, attachment_, true, id);
}

OvResult MemoryProvider::start() {
  registry::AddressPattern pattern;
  if (!registry::AddressPattern::parse(subtree_, pattern) || !pattern.subtree) return OV_INVALID_ADDRESS;
  if (broker_ != nullptr) return attach(*broker_);
  if (broker::Broker* embedded = system_->impl_->broker.get(); embedded != nullptr && embedded->running()) {
    return attach(*embedded);
  }
  if (provider_ == nullptr) {
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    if (provider_ == nullptr) return OV_CREATION_FAILED;
    IOrvaneProvider* provider = provider_.get();
    node_->setChangeSink([provider](const std::string& address, OvResult status, const Variant* value) {
      provider->reportChange(address, status, value);
    });
    provider_->setNodeReportsChanges(node_.get(), true);
  }
  // Started first, so that registerNode reports the broker's verdict (or,
  // with no broker reachable yet, records the node for the reconnect).
  provider_->start();
  return provider_->registerNode(subtree_, node_.get());
}

size_t MemoryProvider::nodeCount() const { return node_->size(); }

}  // namespace orvane
