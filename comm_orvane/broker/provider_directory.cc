/*
 * Keeps two indexes in step: `tree_` finds the registration for an address, and `byConnection_`
 * lists each connection's patterns so that a lost connection is cleaned up without a walk of the
 * tree. Nodes and types share the tree and both enter through `claim`, which settles new,
 * repeated, taken-over and refused patterns. Each pattern in the tree stands in exactly one
 * connection's list, and every removal has to update both sides.
 */
#include "broker/provider_directory.h"

#include <algorithm>

namespace orvane::broker {

using registry::AddressPattern;

namespace {

// An exact address and a subtree with the same segments are different patterns, so both parts must
// match.
bool samePattern(const AddressPattern& a, const AddressPattern& b) {
  return a.subtree == b.subtree && a.segments == b.segments;
}

}  // namespace

OvResult ProviderDirectory::claim(const AddressPattern& pattern, Registration&& registration, uint64_t& replaced) {
  replaced = 0;
  const uint64_t connection = registration.connection;
  // Inserting an empty registration doubles as the lookup: null means the pattern was free and now
  // holds a placeholder to fill, otherwise the result is the present occupant, left unchanged.
  // `registration` is moved only once the claim has succeeded.
  Registration* occupant = tree_.insert(pattern, Registration{});
  if (occupant == nullptr) {
    *tree_.find(pattern) = std::move(registration);
    byConnection_[connection].push_back(pattern);
    return OV_OK;
  }
  // A node and a type never replace each other at the same pattern, not even for the same
  // connection.
  if (occupant->isType != registration.isType) return OV_ALREADY_EXISTS;
  if (occupant->connection == connection) {
    *occupant = std::move(registration);
    // The pattern is already in this connection's list, and adding it again would leave a
    // duplicate.
    return OV_OK;
  }
  // Instance 0 means none, so two providers without an instance do not count as the same one. With
  // instance 7 holding the pattern on connection 3, a claim by instance 7 on connection 9 succeeds
  // and sets `replaced` to 3.
  if (registration.instance == 0 || occupant->instance != registration.instance) return OV_ALREADY_EXISTS;
  replaced = occupant->connection;
  // The old connection must lose the pattern here. Otherwise its later `removeConnection` would
  // erase the new owner's registration from the tree.
  forget(occupant->connection, pattern);
  *occupant = std::move(registration);
  byConnection_[connection].push_back(pattern);
  return OV_OK;
}

void ProviderDirectory::forget(uint64_t connection, const AddressPattern& pattern) {
  auto it = byConnection_.find(connection);
  if (it == byConnection_.end()) return;
  auto& patterns = it->second;
  patterns.erase(std::remove_if(patterns.begin(), patterns.end(),
                                [&](const AddressPattern& p) { return samePattern(p, pattern); }),
                 patterns.end());
  // Erasing the entry invalidates iterators and references to it, so callers must not be iterating
  // over `byConnection_` or this list.
  if (patterns.empty()) byConnection_.erase(it);
}

OvResult ProviderDirectory::registerNode(std::string_view text, uint64_t connection, uint64_t instance,
                                         uint32_t timeoutMs, uint64_t& replaced, uint32_t flags) {
  replaced = 0;
  AddressPattern pattern;
  if (!AddressPattern::parse(text, pattern)) return OV_INVALID_ADDRESS;
  Registration registration;
  registration.connection = connection;
  registration.instance = instance;
  registration.timeoutMs = timeoutMs;
  registration.reportsChanges = (flags & protocol::kNodeReportsChanges) != 0;
  return claim(pattern, std::move(registration), replaced);
}

OvResult ProviderDirectory::registerType(std::string_view address, uint64_t connection, uint64_t instance,
                                         std::vector<uint8_t>&& typeValue, uint64_t& replaced) {
  replaced = 0;
  AddressPattern pattern;
  // A type describes a single address, so a subtree pattern is refused.
  if (!AddressPattern::parse(address, pattern) || pattern.subtree) return OV_INVALID_ADDRESS;
  Registration registration;
  registration.connection = connection;
  registration.instance = instance;
  registration.isType = true;
  registration.typeValue = std::make_shared<const std::vector<uint8_t>>(std::move(typeValue));
  return claim(pattern, std::move(registration), replaced);
}

OvResult ProviderDirectory::release(std::string_view text, uint64_t connection, bool isType) {
  AddressPattern pattern;
  if (!AddressPattern::parse(text, pattern) || (isType && pattern.subtree)) return OV_INVALID_ADDRESS;
  const Registration* occupant = tree_.find(pattern);
  // Unknown patterns, those of another connection and those of the other kind get the same answer,
  // so a connection removes only what it registered itself.
  if (occupant == nullptr || occupant->connection != connection || occupant->isType != isType) {
    return OV_INVALID_ADDRESS;
  }
  tree_.erase(pattern);
  forget(connection, pattern);
  return OV_OK;
}

void ProviderDirectory::withdrawWhere(
    const std::function<bool(uint64_t connection, const std::string& pattern)>& withdrawn) {
  // Matches are collected as copies first, because `forget` shrinks the lists and may erase the
  // map entry that the loop is standing on.
  std::vector<std::pair<uint64_t, AddressPattern>> gone;
  for (const auto& [connection, patterns] : byConnection_) {
    for (const AddressPattern& pattern : patterns) {
      if (withdrawn(connection, pattern.text())) gone.emplace_back(connection, pattern);
    }
  }
  for (const auto& [connection, pattern] : gone) {
    tree_.erase(pattern);
    forget(connection, pattern);
  }
}

OvResult ProviderDirectory::unregisterNode(std::string_view pattern, uint64_t connection) {
  return release(pattern, connection, false);
}

OvResult ProviderDirectory::unregisterType(std::string_view address, uint64_t connection) {
  return release(address, connection, true);
}

OvResult ProviderDirectory::setNodeTimeout(std::string_view text, uint64_t connection, uint32_t timeoutMs,
                                           uint32_t flags) {
  AddressPattern pattern;
  if (!AddressPattern::parse(text, pattern)) return OV_INVALID_ADDRESS;
  Registration* occupant = tree_.find(pattern);
  if (occupant == nullptr || occupant->connection != connection || occupant->isType) return OV_INVALID_ADDRESS;
  // Both settings are replaced together: a call without the flag turns change reports off again.
  occupant->timeoutMs = timeoutMs;
  occupant->reportsChanges = (flags & protocol::kNodeReportsChanges) != 0;
  return OV_OK;
}

void ProviderDirectory::removeConnection(uint64_t connection) {
  auto it = byConnection_.find(connection);
  if (it == byConnection_.end()) return;
  // Erases without checking the owner, which is right only because `claim` removes a taken-over
  // pattern from the old connection's list.
  for (const AddressPattern& pattern : it->second) tree_.erase(pattern);
  byConnection_.erase(it);
}

}  // namespace orvane::broker
