// The broker's rules: a text file of "NAME allow|deny OPERATIONS PATTERN"
// lines (access_rules.h) and "uid:N as USER" lines, which give a local peer
// of uid N that does not log in the rules of USER; '#' comments and blank
// lines ignored. A mapped uid has no rules of its own and one user, so a
// peer's rules never depend on which line wins. Beside the
// users file and trusted as it is (own_file.h). Written whole to a
// temporary file and renamed over the old one, so a broker that reads it
// meanwhile sees the old or the new version, never half.
#pragma once

#include <map>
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
  // Adds the rule unless the same one is there already; false then. The
  // caller checks that its name is not a mapped uid.
  bool add(const AccessRule& rule);
  // Removes the rule, or with `all` every rule of its name; how many went.
  size_t remove(const AccessRule& rule, bool all);

  // False for a bad uid name (not "uid:N") or user name (`error` says which).
  static bool parseMapping(const std::string& uid, const std::string& user, std::string& error);
  // Maps `uid` ("uid:N") to `user`, replacing its mapping; false when the
  // uid has rules of its own (`error` says so).
  bool map(const std::string& uid, const std::string& user, std::string& error);
  // Removes the mapping of `uid`; false when there is none.
  bool unmap(const std::string& uid);
  // The user `uid` is mapped to, or null.
  const std::string* mappedUser(const std::string& uid) const;

  const std::vector<AccessRule>& rules() const { return rules_; }
  // "uid:N" → user.
  const std::map<std::string, std::string>& mappings() const { return mappings_; }
  static std::string lineOf(const AccessRule& rule);
  static std::string mappingLine(const std::string& uid, const std::string& user);

 private:
  bool hasRulesOf(const std::string& name) const;

  std::vector<AccessRule> rules_;
  std::map<std::string, std::string> mappings_;
};

}  // namespace orvane::security
