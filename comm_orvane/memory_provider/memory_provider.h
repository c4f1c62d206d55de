// The built-in memory provider: serves a subtree ("demo/**") whose nodes
// clients create, read, write, browse and remove, kept in memory for as
// long as this object lives. For orvane-broker (--memory), demos, tests and
// benchmarks; opt-in by whoever owns the broker.
//
// In the broker's own process it is attached to the broker, which calls it
// on its event-loop thread with no socket in between; elsewhere it connects
// through a provider of its own, like any provider.
//
// Threading: construct, start and destroy on one thread (the broker's owner
// thread, when attached); requests are answered on the broker's event-loop
// thread, or on the provider's middleware thread.
#pragma once

#include <memory>
#include <string>

#include "middleware/orvane_api.h"
#include "middleware/orvane_system.h"
#include "middleware/ov_result.h"

namespace orvane {

namespace memory {
class MemoryNode;
}
namespace broker {
class Broker;
class LocalAttachment;
}  // namespace broker

class ORVANE_API MemoryProvider {
 public:
  // `subtree` is a pattern "a/b/**" (or "**" for everything). Attaches to
  // the embedded broker of `system` when start() finds one running, else
  // connects to the broker of its IPC path through a provider of its own.
  MemoryProvider(OrvaneSystem& system, std::string subtree);
  // Attaches to `broker`, which runs in this process, at start().
  MemoryProvider(broker::Broker& broker, std::string subtree);
  MemoryProvider(const MemoryProvider&) = delete;
  MemoryProvider& operator=(const MemoryProvider&) = delete;
  ~MemoryProvider();

  // OV_OK once the broker accepted the subtree; OV_INVALID_ADDRESS for a
  // pattern that is not a subtree; the broker's code otherwise.
  OvResult start();
  const std::string& subtree() const { return subtree_; }
  size_t nodeCount() const;

 private:
  OvResult attach(broker::Broker& broker);

  const std::string subtree_;
  OrvaneSystem* system_ = nullptr;
  broker::Broker* broker_ = nullptr;
  std::unique_ptr<memory::MemoryNode> node_;
  std::unique_ptr<broker::LocalAttachment> attachment_;
  std::unique_ptr<IOrvaneProvider> provider_;
};

}  // namespace orvane
