// What a provider registered, kept on its side so that it can register
// everything again after a reconnect, route incoming requests to its nodes
// and list its registered and rejected paths.
//
// Threading: not synchronised; the provider engine holds its lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "middleware/i_provider_node.h"
#include "registry/address_tree.h"
#include "variant/variant.h"

namespace orvane::provider {

enum class Acceptance { Unknown, Accepted, Rejected };

// What a node's registration frame tells the broker besides its pattern.
struct NodeTerms {
  uint32_t timeoutMs = 0;
  uint32_t flags = 0;  // kNodeReportsChanges
};

class LocalRegistry {
 public:
  LocalRegistry() = default;
  LocalRegistry(const LocalRegistry&) = delete;
  LocalRegistry& operator=(const LocalRegistry&) = delete;

  // False for a malformed pattern. A pattern registered again is given the
  // new node.
  bool addNode(const std::string& pattern, IProviderNode* node);
  // The node that was registered under the pattern, or null.
  IProviderNode* removeNode(const std::string& pattern);
  IProviderNode* route(std::string_view address) const;
  // Whether the broker routes `address` here, as far as this side knows: a
  // node of ours takes it, under a pattern the broker has not rejected.
  bool serves(std::string_view address) const;
  bool holdsNode(IProviderNode* node) const { return patternsByNode_.count(node) != 0; }
  bool holdsPattern(const std::string& pattern) const { return nodes_.count(pattern) != 0; }
  void setTimeout(IProviderNode* node, uint32_t timeoutMs) { timeouts_[node] = timeoutMs; }
  uint32_t timeoutOf(IProviderNode* node) const;
  // Registration flags (kNodeReportsChanges) of a node.
  void setFlags(IProviderNode* node, uint32_t flags) { flags_[node] = flags; }
  uint32_t flagsOf(IProviderNode* node) const;
  NodeTerms termsOf(IProviderNode* node) const { return {timeoutOf(node), flagsOf(node)}; }
  // The patterns under which `node` is registered, in byte order.
  std::vector<std::string> patternsOf(IProviderNode* node) const;

 private:
  void unlink(IProviderNode* node, const std::string& pattern);

 public:
  void addType(const std::string& address, Variant&& type);
  bool removeType(const std::string& address);
  const Variant* type(const std::string& address) const;

  // The broker's verdict on a pattern or type address.
  void setAcceptance(const std::string& pattern, Acceptance acceptance);

  struct NodeEntry {
    std::string pattern;
    NodeTerms terms;
  };
  std::vector<NodeEntry> nodes() const;
  std::vector<std::pair<std::string, Variant>> types() const;
  // Sorted; rejected patterns are not counted as registered.
  std::vector<std::string> registeredPaths() const;
  std::vector<std::string> rejectedPaths() const { return {rejected_.begin(), rejected_.end()}; }

 private:
  std::map<std::string, IProviderNode*> nodes_;
  // The other way round, so that a provider of many nodes finds a node's
  // patterns without scanning them all: the keys of nodes_, not copies.
  std::unordered_multimap<IProviderNode*, const std::string*> patternsByNode_;
  registry::AddressTree<IProviderNode*> routes_;
  std::unordered_map<IProviderNode*, uint32_t> timeouts_;
  std::unordered_map<IProviderNode*, uint32_t> flags_;
  std::map<std::string, Variant> types_;
  std::set<std::string> rejected_;
};

}  // namespace orvane::provider
