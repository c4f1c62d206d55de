// The node behind the built-in memory provider: one IProviderNode serving a
// whole subtree from a map of address to value. It answers every request
// at once, on the calling (middleware) thread.
//
//   create  stores the value given (an "empty" value when none is given);
//           OV_ALREADY_EXISTS for an address that holds one; answers with
//           the stored value
//   read    the stored value; OV_INVALID_ADDRESS when there is none
//   write   replaces the stored value, taking the written value's type
//   remove  drops the node and everything below it
//   browse  the names of the children, sorted
//   metadata OV_UNSUPPORTED for a known node (the broker's default applies)
//
// Every change (create, write, and each node a remove drops) goes to the
// change sink as it happens, in the order the values were stored.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/i_provider_node.h"

namespace orvane::memory {

class MemoryNode final : public IProviderNode {
 public:
  // `root` is the address of the subtree ("" for the whole tree).
  explicit MemoryNode(std::string root) : root_(std::move(root)) {}
  MemoryNode(const MemoryNode&) = delete;
  MemoryNode& operator=(const MemoryNode&) = delete;

  void onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onRemove(const std::string& address, const ResponseCallback& callback) override;
  void onBrowse(const std::string& address, const ResponseCallback& callback) override;
  void onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onMetadata(const std::string& address, const ResponseCallback& callback) override;

  size_t size() const;

  // Called under the node's lock with the new value, or with
  // OV_INVALID_ADDRESS for a removed node; must not call back into the
  // node. Set before the node is registered.
  using ChangeSink = std::function<void(const std::string& address, OvResult status, const Variant* value)>;
  void setChangeSink(ChangeSink sink) { sink_ = std::move(sink); }

 private:
  // With mutex_ held.
  bool hasDescendants(const std::string& address) const;
  std::vector<std::string> childrenOf(const std::string& address) const;
  static OvResult store(Variant& slot, const Variant* data);

  const std::string root_;
  mutable std::mutex mutex_;
  std::map<std::string, Variant> values_;
  ChangeSink sink_;
};

}  // namespace orvane::memory
