// The built-in memory provider: serves a subtree ("demo/**") whose nodes
// clients create, read, write, browse and remove, kept in memory for as
// long as this object lives. For orvane-broker (--memory), demos, tests and
// benchmarks; opt-in by whoever owns the broker.
//
// Threading: construct and destroy on one thread; requests are answered on
// the provider's middleware thread.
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

class ORVANE_API MemoryProvider {
 public:
  // `subtree` is a pattern "a/b/**" (or "**" for everything). Connects to
  // the broker of `system` through a provider of its own.
  MemoryProvider(OrvaneSystem& system, std::string subtree);
  MemoryProvider(const MemoryProvider&) = delete;
  MemoryProvider& operator=(const MemoryProvider&) = delete;
  ~MemoryProvider();

  // OV_OK once the broker accepted the subtree; OV_INVALID_ADDRESS for a
  // pattern that is not a subtree; the broker's code otherwise.
  OvResult start();
  const std::string& subtree() const { return subtree_; }
  size_t nodeCount() const;

 private:
  const std::string subtree_;
  std::unique_ptr<memory::MemoryNode> node_;
  std::unique_ptr<IOrvaneProvider> provider_;
};

}  // namespace orvane
