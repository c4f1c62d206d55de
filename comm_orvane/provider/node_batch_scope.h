// While a provider hands the entries of one batched request frame to its
// nodes, a node may ask to be called once the last entry has been handed
// out: a node that forwards requests elsewhere can then send the whole
// batch in one message instead of one per entry, and one that keeps values
// of its own can answer a subscription's samples from them. Middleware
// thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace orvane::provider {

class NodeBatchScope {
 public:
  // `sampling`: the batch is a subscription's sample, not a client's call.
  explicit NodeBatchScope(bool sampling = false) : outer_(current_), sampling_(sampling) { current_ = this; }
  ~NodeBatchScope() {
    current_ = outer_;
    for (auto& entry : atEnd_) entry.second();
  }
  NodeBatchScope(const NodeBatchScope&) = delete;
  NodeBatchScope& operator=(const NodeBatchScope&) = delete;

  // The scope of the batch being handed out on this thread, if any.
  static NodeBatchScope* current() { return current_; }
  bool sampling() const { return sampling_; }

  // Calls `hook` when the batch ends; once per `key`, however often asked.
  void atEnd(const void* key, std::function<void()> hook) {
    for (const auto& entry : atEnd_)
      if (entry.first == key) return;
    atEnd_.emplace_back(key, std::move(hook));
  }

 private:
  static inline thread_local NodeBatchScope* current_ = nullptr;
  NodeBatchScope* outer_;
  const bool sampling_;
  std::vector<std::pair<const void*, std::function<void()>>> atEnd_;
};

}  // namespace orvane::provider
