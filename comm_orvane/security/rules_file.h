// The broker's rules: a text file of "NAME allow|deny OPERATIONS PATTERN"
// lines (access_rules.h), '#' comments and blank lines ignored, beside the
// users file and trusted as it is (own_file.h). Written whole to a
// temporary file and renamed over the old one, so a broker that reads it
// meanwhile sees the old or the new version, never half.
#pragma once

#include <string>
#include <vector>

#include "middleware/ov_result.h"
#include "security/access_rules.h"

namespace orvane::security {

class RulesFile {
 public:
  // OV_OK; OV_INVALID_CONFIGURATION for a malformed line (its number and
  // why in `error`); OV_PERMISSION_DENIED for a file that fails the trust
  // checks. A missing file is OV_INVALID_ADDRESS.
  static OvResult load(const std::string& path, RulesFile& out, std::string& error);
  OvResult save(const std::string& path, std::string& error) const;

  // False for a bad name, operation list or pattern (`error` says which).
  static bool parseRule(const std::string& name, const std::string& effect, const std::string& operations,
                        const std::string& pattern, AccessRule& out, std::string& error);
  // Adds the rule unless the same one is there already; false then.
  bool add(const AccessRule& rule);
  // Removes the rule, or with `all` every rule of its name; how many went.
  size_t remove(const AccessRule& rule, bool all);

  const std::vector<AccessRule>& rules() const { return rules_; }
  static std::string lineOf(const AccessRule& rule);

 private:
  std::vector<AccessRule> rules_;
};

}  // namespace orvane::security
