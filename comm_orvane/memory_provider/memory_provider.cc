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

OvResult MemoryProvider::attach(broker::Broker& broker) {
  attachment_.reset();
  return broker.attachNode(subtree_, *node_, attachment_);
}

OvResult MemoryProvider::start() {
  registry::AddressPattern pattern;
  if (!registry::AddressPattern::parse(subtree_, pattern) || !pattern.subtree) return OV_INVALID_ADDRESS;
  if (broker_ != nullptr) return attach(*broker_);
  if (broker::Broker* embedded = system_->impl_->broker.get(); embedded != nullptr && embedded->running()) {
    return attach(*embedded);
  }
  if (provider_ == nullptr) provider_.reset(system_->factory5()->createProvider("ipc://"));
  if (provider_ == nullptr) return OV_CREATION_FAILED;
  // Started first, so that registerNode reports the broker's verdict (or,
  // with no broker reachable yet, records the node for the reconnect).
  provider_->start();
  return provider_->registerNode(subtree_, node_.get());
}

size_t MemoryProvider::nodeCount() const { return node_->size(); }

}  // namespace orvane
