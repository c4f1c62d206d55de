// Provider nodes that answer reads at once on the middleware thread, so the
// figures measure the middleware and nothing else.
#pragma once

#include <string>

#include "middleware/i_provider_node.h"

namespace bench::orvane_bench {

// Answers everything but reads with OV_UNSUPPORTED.
class ReadOnlyNode : public orvane::IProviderNode {
 public:
  void onCreate(const std::string& address, const orvane::Variant* data,
                const orvane::ResponseCallback& callback) override;
  void onRemove(const std::string& address, const orvane::ResponseCallback& callback) override;
  void onBrowse(const std::string& address, const orvane::ResponseCallback& callback) override;
  void onWrite(const std::string& address, const orvane::Variant* data,
               const orvane::ResponseCallback& callback) override;
  void onMetadata(const std::string& address, const orvane::ResponseCallback& callback) override;
};

// Reads give a copy of one fixed value.
class FixedValueNode final : public ReadOnlyNode {
 public:
  explicit FixedValueNode(orvane::Variant value) : value_(std::move(value)) {}
  void onRead(const std::string& address, const orvane::Variant* data,
              const orvane::ResponseCallback& callback) override;

 private:
  const orvane::Variant value_;
};

// A subtree whose node "<prefix><n>" reads as the "int32" n, so that every
// entry of a bulk read can be checked against its own address.
class IndexedSubtreeNode final : public ReadOnlyNode {
 public:
  explicit IndexedSubtreeNode(std::string prefix) : prefix_(std::move(prefix)) {}
  void onRead(const std::string& address, const orvane::Variant* data,
              const orvane::ResponseCallback& callback) override;

 private:
  const std::string prefix_;
};

// The n of "<prefix><n>", or -1 when `address` is not of that form.
long indexOfAddress(const std::string& address, const std::string& prefix);

}  // namespace bench::orvane_bench
