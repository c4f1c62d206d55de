#include "security/rules_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "security/own_file.h"

namespace orvane::security {
namespace {

bool sameRule(const AccessRule& a, const AccessRule& b) {
  return a.name == b.name && a.deny == b.deny && a.operations == b.operations && a.pattern == b.pattern;
}

}  // namespace

bool RulesFile::parseRule(const std::string& name, const std::string& effect, const std::string& operations,
                          const std::string& pattern, AccessRule& out, std::string& error) {
  if (!isValidRuleName(name)) {
    error = "bad name '" + name + "' (a user name or uid:N)";
    return false;
  }
  if (effect != "allow" && effect != "deny") {
    error = "'" + effect + "' is neither allow nor deny";
    return false;
  }
  uint32_t mask = 0;
  if (!parseAccessList(operations, mask)) {
    error = "bad operations '" + operations + "' (read, write, create, remove, browse, subscribe, provide or all)";
    return false;
  }
  if (!isValidRulePattern(pattern)) {
    error = "bad pattern '" + pattern + "' (segments, '*' for one, '**' last for any depth)";
    return false;
  }
  out = AccessRule{name, effect == "deny", mask, pattern};
  return true;
}

OvResult RulesFile::load(const std::string& path, RulesFile& out, std::string& error) {
  std::string text;
  const OvResult loaded = readOwnFile(path, text, error);
  if (ovIsBad(loaded)) return loaded;
  std::istringstream file(text);
  RulesFile rules;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, effect, operations, pattern, extra;
    AccessRule rule;
    std::string why = "needs NAME allow|deny OPERATIONS PATTERN";
    if (!(words >> name >> effect >> operations >> pattern) || (words >> extra) ||
        !parseRule(name, effect, operations, pattern, rule, why)) {
      error = "rules file " + path + ": line " + std::to_string(number) + " is malformed: " + why;
      return OV_INVALID_CONFIGURATION;
    }
    rules.rules_.push_back(std::move(rule));
  }
  out = std::move(rules);
  return OV_OK;
}

OvResult RulesFile::save(const std::string& path, std::string& error) const {
  std::ostringstream text;
  text << "# Orvane broker rules: NAME allow|deny OPERATIONS PATTERN; deny wins, no grant means no access.\n"
          "# Edit with orvane-broker rule add|remove; the broker reloads the file when it changes.\n";
  for (const AccessRule& rule : rules_) text << lineOf(rule) << '\n';
  return replaceOwnFile(path, text.str(), error);
}

bool RulesFile::add(const AccessRule& rule) {
  for (const AccessRule& known : rules_) {
    if (sameRule(known, rule)) return false;
  }
  rules_.push_back(rule);
  return true;
}

size_t RulesFile::remove(const AccessRule& rule, bool all) {
  const size_t before = rules_.size();
  rules_.erase(
      std::remove_if(rules_.begin(), rules_.end(),
                     [&](const AccessRule& known) { return all ? known.name == rule.name : sameRule(known, rule); }),
      rules_.end());
  return before - rules_.size();
}

std::string RulesFile::lineOf(const AccessRule& rule) {
  return rule.name + (rule.deny ? " deny " : " allow ") + accessListText(rule.operations) + " " + rule.pattern;
}

}  // namespace orvane::security
