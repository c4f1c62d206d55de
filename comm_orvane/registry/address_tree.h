// A tree of address segments holding, at each node, at most one exact and
// one subtree registration. Lookups walk the address once, without
// allocating, and the most specific registration wins: an exact one at the
// address, else the deepest subtree registration on the way down.
//
// Not synchronised: the broker uses it from its event-loop thread, a
// provider under its own lock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/address_pattern.h"

namespace orvane::registry {

template <typename T>
class AddressTree {
 public:
  AddressTree() = default;
  AddressTree(const AddressTree&) = delete;
  AddressTree& operator=(const AddressTree&) = delete;

  // The slot of `pattern`, or null when nothing is registered there.
  T* find(const AddressPattern& pattern) {
    Node* node = walk(pattern);
    if (node == nullptr) return nullptr;
    std::optional<T>& slot = pattern.subtree ? node->subtree : node->exact;
    return slot ? &*slot : nullptr;
  }

  // Stores `value` at `pattern` unless the slot is taken; returns the
  // occupant then (and stores nothing), else null.
  T* insert(const AddressPattern& pattern, T value) {
    Node* node = &root_;
    for (const std::string& segment : pattern.segments) node = node->makeChild(segment);
    std::optional<T>& slot = pattern.subtree ? node->subtree : node->exact;
    if (slot) return &*slot;
    slot.emplace(std::move(value));
    return nullptr;
  }

  // Clears the slot and prunes nodes that hold nothing any more.
  bool erase(const AddressPattern& pattern) {
    std::vector<Node*> path{&root_};
    for (const std::string& segment : pattern.segments) {
      Node* child = path.back()->child(segment);
      if (child == nullptr) return false;
      path.push_back(child);
    }
    std::optional<T>& slot = pattern.subtree ? path.back()->subtree : path.back()->exact;
    if (!slot) return false;
    slot.reset();
    for (size_t depth = pattern.segments.size(); depth > 0; --depth) {
      Node* node = path[depth];
      if (node->exact || node->subtree || node->children != nullptr) break;
      path[depth - 1]->dropChild(pattern.segments[depth - 1]);
    }
    return true;
  }

  // The registration that serves `address`, or null.
  const T* resolve(std::string_view address) const {
    const Node* node = &root_;
    const T* best = root_.subtree ? &*root_.subtree : nullptr;
    const bool reached = forEachSegment(address, [&](std::string_view segment) {
      node = node->child(segment);
      if (node == nullptr) return false;
      if (node->subtree) best = &*node->subtree;
      return true;
    });
    if (reached && node->exact) return &*node->exact;
    return best;
  }

  // True when the tree has a node at `address` ("" is the root); its child
  // names, in byte order, are then appended to `names`.
  bool children(std::string_view address, std::vector<std::string>& names) const {
    const Node* node = nodeAt(address);
    if (node == nullptr) return false;
    if (node->children != nullptr) {
      for (const auto& child : *node->children) names.push_back(child.first);
    }
    return true;
  }

  bool hasNode(std::string_view address) const { return nodeAt(address) != nullptr; }

 private:
  // Most nodes are leaves, and a tree may hold a million of them: the map
  // of children is made for the first child and dropped with the last.
  struct Node {
    using Children = std::map<std::string, std::unique_ptr<Node>, std::less<>>;
    std::unique_ptr<Children> children;
    std::optional<T> exact;
    std::optional<T> subtree;

    Node* child(std::string_view name) const {
      if (children == nullptr) return nullptr;
      auto it = children->find(name);
      return it == children->end() ? nullptr : it->second.get();
    }
    Node* makeChild(const std::string& name) {
      if (children == nullptr) children = std::make_unique<Children>();
      auto it = children->find(name);
      if (it == children->end()) it = children->emplace(name, std::make_unique<Node>()).first;
      return it->second.get();
    }
    void dropChild(const std::string& name) {
      children->erase(name);
      if (children->empty()) children.reset();
    }
  };

  Node* walk(const AddressPattern& pattern) {
    Node* node = &root_;
    for (const std::string& segment : pattern.segments) {
      node = node->child(segment);
      if (node == nullptr) return nullptr;
    }
    return node;
  }

  const Node* nodeAt(std::string_view address) const {
    const Node* node = &root_;
    const bool reached = forEachSegment(address, [&](std::string_view segment) {
      node = node->child(segment);
      return node != nullptr;
    });
    return reached ? node : nullptr;
  }

  Node root_;
};

}  // namespace orvane::registry
