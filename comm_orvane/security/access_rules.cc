/*
 * Compiles allow and deny rules into lookups that tell which operations a name may perform at an
 * address. AccessRules groups the rules by name and builds one Grants for each, which holds every
 * rule twice: as bit masks in a tree of segments and as a flat list. A single address is judged by
 * walking the tree, while questions about whole patterns or subtrees scan the list. Denies win
 * over allows whatever the order of the rules. The constructors check nothing themselves; names,
 * patterns and operation lists have their own validating functions here.
 */
#include "security/access_rules.h"

#include <algorithm>

#include "registry/address_pattern.h"
#include "security/users_file.h"

namespace orvane::security {
namespace {

struct AccessName {
  const char* name;
  uint32_t bit;
};

// Parsing and printing share this table, and its order is the order of the printed list. An
// operation without an entry could be neither parsed by its own word nor named.
constexpr AccessName kAccessNames[] = {
    {"read", kAccessRead},     {"write", kAccessWrite},         {"create", kAccessCreate},   {"remove", kAccessRemove},
    {"browse", kAccessBrowse}, {"subscribe", kAccessSubscribe}, {"provide", kAccessProvide},
};

constexpr std::string_view kAnySegment = "*";
constexpr std::string_view kAnyDepth = "**";

std::vector<std::string> segmentsOf(std::string_view text) {
  std::vector<std::string> segments;
  registry::forEachSegment(text, [&](std::string_view segment) {
    segments.emplace_back(segment);
    return true;
  });
  return segments;
}

// Whether the rule pattern `rule` matches every address of `target` (its
// segments; `subtree`: also every address below them).
bool covers(const std::vector<std::string>& rule, const std::vector<std::string>& target, bool subtree) {
  for (size_t i = 0;; ++i) {
    if (i < rule.size() && rule[i] == kAnyDepth) return true;
    if (i == target.size()) return !subtree && i == rule.size();
    if (i >= rule.size()) return false;
    if (rule[i] != kAnySegment && rule[i] != target[i]) return false;
  }
}

// Whether the rule pattern matches at least one address of `target`.
bool touches(const std::vector<std::string>& rule, const std::vector<std::string>& target, bool subtree) {
  for (size_t i = 0;; ++i) {
    if (i < rule.size() && rule[i] == kAnyDepth) return true;
    // Below a subtree's root some address fits whatever remains of the rule: "a/b/c" touches the
    // subtree of "a", decided here at i = 1.
    if (i == target.size()) return subtree || i == rule.size();
    if (i >= rule.size()) return false;
    if (rule[i] != kAnySegment && rule[i] != target[i]) return false;
  }
}

}  // namespace

// Words must match exactly, with no blanks around them. An empty word, as in "read,,write" or
// after a trailing comma, matches nothing and fails the whole list. `out` is written only on
// success.
bool parseAccessList(std::string_view text, uint32_t& out) {
  uint32_t operations = 0;
  if (text.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view word =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    uint32_t bit = word == "all" ? static_cast<uint32_t>(kAccessAll) : 0u;
    for (const AccessName& known : kAccessNames) {
      if (word == known.name) bit = known.bit;
    }
    if (bit == 0) return false;
    operations |= bit;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  out = operations;
  return true;
}

// Gives text that parseAccessList reads back, except that no operations give an empty string,
// which it refuses.
std::string accessListText(uint32_t operations) {
  if ((operations & kAccessAll) == kAccessAll) return "all";
  std::string text;
  for (const AccessName& known : kAccessNames) {
    if ((operations & known.bit) == 0) continue;
    if (!text.empty()) text += ',';
    text += known.name;
  }
  return text;
}

// Expects a single operation bit; a combination of bits gets the general word.
const char* accessName(uint32_t operation) {
  for (const AccessName& known : kAccessNames) {
    if (operation == known.bit) return known.name;
  }
  return "operation";
}

bool isValidRuleName(std::string_view name) {
  constexpr std::string_view kUid = "uid:";
  // A name with the prefix is judged by its digits alone and never passed to isValidUserName, so a
  // bare "uid:" is refused.
  if (name.substr(0, kUid.size()) != kUid) return isValidUserName(name);
  const std::string_view digits = name.substr(kUid.size());
  if (digits.empty() || digits.size() > 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isValidRulePattern(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > 4096) return false;
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, are not negative and pass the
  // control character test.
  for (unsigned char c : pattern) {
    if (c < 0x20 || c == 0x7f || c == ' ') return false;
  }
  bool sawAnyDepth = false;
  return registry::forEachSegment(pattern, [&](std::string_view segment) {
    if (segment.empty() || sawAnyDepth) return false;
    sawAnyDepth = segment == kAnyDepth;
    return true;
  });
}

// ---- the tree of one name's patterns ----------------------------------------

struct Grants::Node {
  // Sorted by segment, side by side in memory: a check touches a few
  // cache lines per level, where a node per entry costs a miss each.
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
  // The child for "*", kept apart because a lookup follows it in addition to the child with the
  // literal name.
  std::unique_ptr<Node> anySegment;
  // Rules that end here ("a/b") and rules whose "**" starts here ("a/b/**").
  uint32_t allowHere = 0, denyHere = 0, allowBelow = 0, denyBelow = 0;

  template <typename Children>
  static auto lowerBound(Children& children, std::string_view segment) {
    return std::lower_bound(children.begin(), children.end(), segment,
                            [](const auto& child, std::string_view key) { return child.first < key; });
  }
  const Node* child(std::string_view segment) const {
    auto it = lowerBound(children, segment);
    return it != children.end() && it->first == segment ? it->second.get() : nullptr;
  }
  // Returns an empty slot for a new segment, inserted in sorted order; the caller must fill it.
  // The reference holds only until the next insertion into this node.
  std::unique_ptr<Node>& childSlot(const std::string& segment) {
    auto it = lowerBound(children, segment);
    if (it == children.end() || it->first != segment) it = children.emplace(it, segment, nullptr);
    return it->second;
  }
};

namespace {

// Gathers the masks of all rules that match the address, following the literal child and the "*"
// child at each level. `atEnd` is separate from an empty `rest` because "a/" still has one empty
// segment to match after "a".
template <typename NodeT>
void collect(const NodeT& node, std::string_view rest, bool atEnd, uint32_t& allow, uint32_t& deny) {
  allow |= node.allowBelow;
  deny |= node.denyBelow;
  if (atEnd) {
    allow |= node.allowHere;
    deny |= node.denyHere;
    return;
  }
  const size_t slash = rest.find('/');
  const std::string_view segment = rest.substr(0, slash);
  const bool last = slash == std::string_view::npos;
  const std::string_view after = last ? std::string_view() : rest.substr(slash + 1);
  if (const auto* child = node.child(segment)) collect(*child, after, last, allow, deny);
  if (node.anySegment != nullptr) collect(*node.anySegment, after, last, allow, deny);
}

}  // namespace

Grants::Grants(const std::vector<const AccessRule*>& rules) : root_(std::make_unique<Node>()) {
  for (const AccessRule* rule : rules) {
    Compiled compiled{rule->deny, rule->operations, segmentsOf(rule->pattern)};
    Node* node = root_.get();
    bool subtree = false;
    for (const std::string& segment : compiled.segments) {
      // "**" gets no node of its own; its rule goes into the "below" mask of the node reached so
      // far.
      if (segment == kAnyDepth) {
        subtree = true;
        break;
      }
      std::unique_ptr<Node>& next = segment == kAnySegment ? node->anySegment : node->childSlot(segment);
      if (next == nullptr) next = std::make_unique<Node>();
      node = next.get();
    }
    uint32_t& mask =
        subtree ? (rule->deny ? node->denyBelow : node->allowBelow) : (rule->deny ? node->denyHere : node->allowHere);
    // Rules with the same pattern add up, so their order does not matter.
    mask |= rule->operations;
    rules_.push_back(std::move(compiled));
  }
}

Grants::~Grants() = default;

uint32_t Grants::permitted(std::string_view address) const {
  uint32_t allow = 0, deny = 0;
  collect(*root_, address, address.empty(), allow, deny);
  return allow & ~deny;
}

bool Grants::coversAll(uint32_t operation, std::string_view pattern) const {
  std::vector<std::string> target = segmentsOf(pattern);
  const bool subtree = !target.empty() && target.back() == kAnyDepth;
  if (subtree) target.pop_back();
  bool granted = false;
  for (const Compiled& rule : rules_) {
    if ((rule.operations & operation) == 0) continue;
    if (rule.deny && touches(rule.segments, target, subtree)) return false;
    if (!rule.deny && covers(rule.segments, target, subtree)) granted = true;
  }
  return granted;
}

bool Grants::leadsTo(uint32_t operation, std::string_view address) const {
  const std::vector<std::string> target = segmentsOf(address);
  bool reachable = false;
  for (const Compiled& rule : rules_) {
    if ((rule.operations & operation) == 0) continue;
    if (rule.deny && covers(rule.segments, target, true)) return false;
    if (!rule.deny && touches(rule.segments, target, true)) reachable = true;
  }
  return reachable;
}

// ---- all names ---------------------------------------------------------------

AccessRules::AccessRules(std::vector<AccessRule> rules) : rules_(std::move(rules)) {
  std::map<std::string, std::vector<const AccessRule*>, std::less<>> grouped;
  // The pointers go into the member rules_, as the parameter has been moved from; they stay valid
  // while the vector is unchanged.
  for (const AccessRule& rule : rules_) grouped[rule.name].push_back(&rule);
  for (auto& [name, ofName] : grouped) byName_.emplace(name, std::make_unique<Grants>(ofName));
}

// Null means the name has no rules at all, so callers must check before use.
const Grants* AccessRules::grantsOf(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

}  // namespace orvane::security
