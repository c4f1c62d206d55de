// Which local addresses a site answers for others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "registry/address_pattern.h"

namespace orvane::bridge {

class ExportFilter {
 public:
  // No patterns: the whole tree but "sites/**", which holds what this
  // broker imports, so that sites do not serve each other's nodes in loops.
  explicit ExportFilter(const std::vector<std::string>& patterns);
  bool allows(std::string_view address) const;

 private:
  std::vector<registry::AddressPattern> patterns_;
  bool everythingButImports_ = false;
};

// True when `pattern` ("a/b" or "a/b/**") covers `address`.
bool patternCovers(const registry::AddressPattern& pattern, std::string_view address);

}  // namespace orvane::bridge
