#include "provider/local_registry.h"

#include <algorithm>

namespace orvane::provider {

using registry::AddressPattern;

bool LocalRegistry::addNode(const std::string& pattern, IProviderNode* node) {
  AddressPattern parsed;
  if (!AddressPattern::parse(pattern, parsed)) {
    // A timeout set for a node that never gets registered must not stick
    // to the next node allocated at the same address.
    if (!holdsNode(node)) timeouts_.erase(node);
    return false;
  }
  IProviderNode** occupant = routes_.insert(parsed, node);
  if (occupant != nullptr) *occupant = node;
  // One walk of the map for a new pattern: the hint is where it goes.
  auto it = nodes_.lower_bound(pattern);
  if (it != nodes_.end() && it->first == pattern) {
    if (it->second == node) return true;
    unlink(it->second, pattern);
    it->second = node;
  } else {
    it = nodes_.emplace_hint(it, pattern, node);
  }
  patternsByNode_.emplace(node, &it->first);
  return true;
}

void LocalRegistry::unlink(IProviderNode* node, const std::string& pattern) {
  auto [first, last] = patternsByNode_.equal_range(node);
  for (auto it = first; it != last; ++it) {
    if (*it->second != pattern) continue;
    patternsByNode_.erase(it);
    break;
  }
  if (patternsByNode_.count(node) == 0) timeouts_.erase(node);
}

IProviderNode* LocalRegistry::removeNode(const std::string& pattern) {
  auto it = nodes_.find(pattern);
  if (it == nodes_.end()) return nullptr;
  IProviderNode* node = it->second;
  // Before the key goes, which the index points at (and `pattern` may be).
  AddressPattern parsed;
  if (AddressPattern::parse(pattern, parsed)) routes_.erase(parsed);
  rejected_.erase(pattern);
  unlink(node, pattern);
  nodes_.erase(it);
  return node;
}

IProviderNode* LocalRegistry::route(std::string_view address) const {
  IProviderNode* const* node = routes_.resolve(address);
  return node != nullptr ? *node : nullptr;
}

bool LocalRegistry::serves(std::string_view address) const {
  IProviderNode* node = route(address);
  if (node == nullptr) return false;
  // The tree gives the node, not the pattern that matched: a node whose
  // every pattern was rejected is served by none of them.
  for (const std::string& pattern : patternsOf(node)) {
    if (rejected_.count(pattern) == 0) return true;
  }
  return false;
}

// 0 stands for a node without a timeout of its own.
uint32_t LocalRegistry::timeoutOf(IProviderNode* node) const {
  auto it = timeouts_.find(node);
  return it != timeouts_.end() ? it->second : 0;
}

std::vector<std::string> LocalRegistry::patternsOf(IProviderNode* node) const {
  std::vector<std::string> patterns;
  auto [first, last] = patternsByNode_.equal_range(node);
  for (auto it = first; it != last; ++it) patterns.push_back(*it->second);
  std::sort(patterns.begin(), patterns.end());
  return patterns;
}

void LocalRegistry::addType(const std::string& address, Variant&& type) { types_[address] = std::move(type); }

bool LocalRegistry::removeType(const std::string& address) {
  rejected_.erase(address);
  return types_.erase(address) > 0;
}

// The pointer leads into the map and is good only until the type is removed, so the caller keeps
// its lock while using it.
const Variant* LocalRegistry::type(const std::string& address) const {
  auto it = types_.find(address);
  return it != types_.end() ? &it->second : nullptr;
}

// Unknown and Accepted are both kept as the absence of a rejected entry. The pattern need not be
// held in nodes_, so a refused node can be forgotten and still be listed.
void LocalRegistry::setAcceptance(const std::string& pattern, Acceptance acceptance) {
  if (acceptance == Acceptance::Rejected) {
    rejected_.insert(pattern);
  } else {
    rejected_.erase(pattern);
  }
}

std::vector<LocalRegistry::NodeEntry> LocalRegistry::nodes() const {
  std::vector<NodeEntry> entries;
  for (const auto& entry : nodes_) entries.push_back({entry.first, termsOf(entry.second)});
  return entries;
}

// Returns copies, which stay usable when the registry changes.
std::vector<std::pair<std::string, Variant>> LocalRegistry::types() const {
  std::vector<std::pair<std::string, Variant>> entries;
  for (const auto& entry : types_) entries.emplace_back(entry.first, entry.second);
  return entries;
}

std::vector<std::string> LocalRegistry::registeredPaths() const {
  std::vector<std::string> paths;
  for (const auto& entry : nodes_) {
    if (rejected_.count(entry.first) == 0) paths.push_back(entry.first);
  }
  return paths;
}

uint32_t LocalRegistry::flagsOf(IProviderNode* node) const {
  auto it = flags_.find(node);
  return it == flags_.end() ? 0 : it->second;
}

}  // namespace orvane::provider
