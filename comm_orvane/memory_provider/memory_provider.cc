#include "memory_provider/memory_provider.h"

#include "memory_provider/memory_node.h"
#include "registry/address_pattern.h"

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
    : subtree_(std::move(subtree)),
      node_(std::make_unique<memory::MemoryNode>(rootOf(subtree_))),
      provider_(system.factory5()->createProvider("ipc://")) {
  if (provider_ == nullptr) return;
  // The node knows each change as it happens: subscribers hear of it at
  // once and the broker never samples it.
  IOrvaneProvider* provider = provider_.get();
  node_->setChangeSink([provider](const std::string& address, OvResult status, const Variant* value) {
    provider->reportChange(address, status, value);
  });
  provider_->setNodeReportsChanges(node_.get(), true);
}

MemoryProvider::~MemoryProvider() {
  // The provider goes first: it may call the node until it has stopped.
  if (provider_ != nullptr) provider_->stop();
  provider_.reset();
}

OvResult MemoryProvider::start() {
  registry::AddressPattern pattern;
  if (provider_ == nullptr) return OV_CREATION_FAILED;
  if (!registry::AddressPattern::parse(subtree_, pattern) || !pattern.subtree) return OV_INVALID_ADDRESS;
  // Started first, so that registerNode reports the broker's verdict (or,
  // with no broker reachable yet, records the node for the reconnect).
  provider_->start();
  return provider_->registerNode(subtree_, node_.get());
}

size_t MemoryProvider::nodeCount() const { return node_->size(); }

}  // namespace orvane
