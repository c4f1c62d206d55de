// Which provider connection serves which addresses, and the types that
// providers registered. Registrations are exact addresses or subtrees; a
// pattern belongs to the first connection that registers it. A provider
// that reconnects while the broker still holds its old connection takes
// its patterns over (same provider instance), anyone else is refused.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "middleware/ov_result.h"
#include "protocol/operation.h"
#include "registry/address_tree.h"

namespace orvane::broker {

// Kept small: the directory holds one per registered node, and a broker
// may hold a million.
struct Registration {
  uint64_t connection = 0;
  uint64_t instance = 0;   // provider instance, from its hello; 0 for none
  uint32_t timeoutMs = 0;  // 0: the broker's default node timeout
  bool isType = false;
  bool reportsChanges = false;  // the provider reports this node's changes itself: no sampling
  std::shared_ptr<const std::vector<uint8_t>> typeValue;  // a type's encoded "flatbuffers" value
};

class ProviderDirectory {
 public:
  ProviderDirectory() = default;
  ProviderDirectory(const ProviderDirectory&) = delete;
  ProviderDirectory& operator=(const ProviderDirectory&) = delete;

  // OV_OK; OV_ALREADY_EXISTS when another provider owns the pattern;
  // OV_INVALID_ADDRESS for a malformed pattern. A takeover names the
  // connection that lost the pattern in `replaced`.
  OvResult registerNode(std::string_view pattern, uint64_t connection, uint64_t instance, uint32_t timeoutMs,
                        uint64_t& replaced, uint32_t flags = 0);
  OvResult unregisterNode(std::string_view pattern, uint64_t connection);
  OvResult setNodeTimeout(std::string_view pattern, uint64_t connection, uint32_t timeoutMs, uint32_t flags = 0);
  OvResult registerType(std::string_view address, uint64_t connection, uint64_t instance,
                        std::vector<uint8_t>&& typeValue, uint64_t& replaced);
  OvResult unregisterType(std::string_view address, uint64_t connection);
  // Drops every registration of the connection.
  void removeConnection(uint64_t connection);
  // Drops each registration for which `withdrawn(connection, pattern)` holds.
  void withdrawWhere(const std::function<bool(uint64_t connection, const std::string& pattern)>& withdrawn);

  const Registration* resolve(std::string_view address) const { return tree_.resolve(address); }
  bool children(std::string_view address, std::vector<std::string>& names) const {
    return tree_.children(address, names);
  }
  bool hasNode(std::string_view address) const { return tree_.hasNode(address); }

 private:
  OvResult claim(const registry::AddressPattern& pattern, Registration&& registration, uint64_t& replaced);
  OvResult release(std::string_view text, uint64_t connection, bool isType);
  void forget(uint64_t connection, const registry::AddressPattern& pattern);

  registry::AddressTree<Registration> tree_;
  std::unordered_map<uint64_t, std::vector<registry::AddressPattern>> byConnection_;
};

}  // namespace orvane::broker
