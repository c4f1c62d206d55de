// Who may do what: grants and denials of operations on address patterns,
// per name (a TCP user, a local identity "uid:N"). Deny wins over allow;
// an operation nobody granted is refused.
//
// A pattern is a path of segments: a literal, "*" (any one segment) or
// "**" (last only: the address so far and everything below it, as in a
// registration's "a/b/**"). "**" alone is the whole tree.
//
// Immutable once built, so the broker swaps whole sets on a reload and may
// share one between threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::security {

enum Access : uint32_t {
  kAccessRead = 1u << 0,   // read, bulk read, metadata, JSON read
  kAccessWrite = 1u << 1,  // write, JSON write
  kAccessCreate = 1u << 2,
  kAccessRemove = 1u << 3,
  kAccessBrowse = 1u << 4,
  kAccessSubscribe = 1u << 5,  // subscriptions and events
  kAccessProvide = 1u << 6,    // registering nodes
  kAccessAll = (1u << 7) - 1,
};

// "read,write" or "all"; false for an empty list or an unknown name.
bool parseAccessList(std::string_view text, uint32_t& out);
// The names of `operations`, comma separated ("all" for every one).
std::string accessListText(uint32_t operations);
// The name of one operation bit.
const char* accessName(uint32_t operation);

struct AccessRule {
  std::string name;  // a user name or "uid:N"
  bool deny = false;
  uint32_t operations = 0;
  std::string pattern;
};

bool isValidRuleName(std::string_view name);
bool isValidRulePattern(std::string_view pattern);

// The rules of one name, compiled into a tree of pattern segments so that
// checking an address walks it once, however many rules there are.
class Grants {
 public:
  explicit Grants(const std::vector<const AccessRule*>& rules);
  Grants(const Grants&) = delete;
  Grants& operator=(const Grants&) = delete;
  ~Grants();

  // The operations allowed at `address` and denied by no rule.
  uint32_t permitted(std::string_view address) const;
  // True when every address the registration `pattern` (an address, or a
  // subtree "a/**") serves is granted `operation`, and no denial touches any of them.
  bool coversAll(uint32_t operation, std::string_view pattern) const;
  // True when some address at or below `address` may be granted
  // `operation` and no denial covers that whole subtree: browsing may
  // lead through `address` towards it.
  bool leadsTo(uint32_t operation, std::string_view address) const;

 private:
  struct Node;
  struct Compiled {
    bool deny;
    uint32_t operations;
    std::vector<std::string> segments;  // "**" only last
  };
  std::unique_ptr<Node> root_;
  std::vector<Compiled> rules_;
};

class AccessRules {
 public:
  AccessRules() = default;
  explicit AccessRules(std::vector<AccessRule> rules);
  AccessRules(const AccessRules&) = delete;
  AccessRules& operator=(const AccessRules&) = delete;

  bool empty() const { return rules_.empty(); }
  size_t size() const { return rules_.size(); }
  // The grants of `name`, or null when no rule names it.
  const Grants* grantsOf(std::string_view name) const;

 private:
  std::vector<AccessRule> rules_;
  std::map<std::string, std::unique_ptr<Grants>, std::less<>> byName_;
};

}  // namespace orvane::security
