/*
 * Loads, edits and saves the text file of access rules and of the mappings from a local uid to a
 * user name. load splits each line into words and hands them to parseRule or parseMapping, the
 * checks that give `error` its reason. The editing methods change only the object in memory; save
 * writes it out in a form that load reads back. A uid may have a mapping or rules of its own, not
 * both, which load and map each check.
 */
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

// Operations are compared as a mask, so the order in which their names were written does not
// matter.
bool sameRule(const AccessRule& a, const AccessRule& b) {
  return a.name == b.name && a.deny == b.deny && a.operations == b.operations && a.pattern == b.pattern;
}

bool isUidName(const std::string& name) { return name.rfind("uid:", 0) == 0 && isValidRuleName(name); }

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
  // `out` is assigned only after all four words have passed, so a refused rule leaves it
  // untouched.
  out = AccessRule{name, effect == "deny", mask, pattern};
  return true;
}

OvResult RulesFile::load(const std::string& path, RulesFile& out, std::string& error) {
  std::string text;
  const OvResult loaded = readOwnFile(path, text, error);
  if (ovIsBad(loaded)) return loaded;
  std::istringstream file(text);
  // Filled separately and moved into `out` at the very end: a file with one bad line changes
  // nothing for the caller.
  RulesFile rules;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // A comment needs its '#' in the first column; after a blank the line is parsed as words and
    // most likely refused.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(std::move(word));
    // This text stands for a wrong number of words; once a parse function runs, it puts its own
    // reason here.
    std::string why = "needs NAME allow|deny OPERATIONS PATTERN, or uid:N as USER";
    bool wellFormed = false;
    // A rule has four words and a mapping three, so the count tells them apart. An operation list
    // must therefore be written without blanks: "read, write" would be two words.
    if (w.size() == 3 && w[1] == "as") {
      wellFormed = parseMapping(w[0], w[2], why) && rules.mappings_.count(w[0]) == 0;
      if (wellFormed) rules.mappings_.emplace(w[0], w[2]);
      // parseMapping clears `why` when both names are good, so an empty text here means that the
      // count check failed: the uid already has a mapping.
      if (!wellFormed && why.empty()) why = w[0] + " is mapped twice";
    } else if (w.size() == 4) {
      AccessRule rule;
      wellFormed = parseRule(w[0], w[1], w[2], w[3], rule, why);
      if (wellFormed) rules.rules_.push_back(std::move(rule));
    }
    if (!wellFormed) {
      error = "rules file " + path + ": line " + std::to_string(number) + " is malformed: " + why;
      return OV_INVALID_CONFIGURATION;
    }
  }
  // Checked after the last line because rules and mappings may come in any order in the file.
  for (const auto& [uid, user] : rules.mappings_) {
    if (rules.hasRulesOf(uid)) {
      error = "rules file " + path + ": " + uid + " is mapped to " + user + " and has rules of its own";
      return OV_INVALID_CONFIGURATION;
    }
  }
  out = std::move(rules);
  return OV_OK;
}

OvResult RulesFile::save(const std::string& path, std::string& error) const {
  std::ostringstream text;
  // load skips '#' lines without keeping them, so this fixed heading replaces whatever comments
  // the file had before.
  text << "# Orvane broker rules: NAME allow|deny OPERATIONS PATTERN; deny wins, no grant means no access.\n"
          "# uid:N as USER: a local peer of uid N that does not log in has the rules of USER.\n"
          "# Edit with orvane-broker rule add|remove|map|unmap; the broker reloads the file when it changes.\n";
  for (const AccessRule& rule : rules_) text << lineOf(rule) << '\n';
  for (const auto& [uid, user] : mappings_) text << mappingLine(uid, user) << '\n';
  return replaceOwnFile(path, text.str(), error);
}

// Only an exact duplicate is refused. A rule that differs just in its operations is added beside
// the known one.
bool RulesFile::add(const AccessRule& rule) {
  for (const AccessRule& known : rules_) {
    if (sameRule(known, rule)) return false;
  }
  rules_.push_back(rule);
  return true;
}

// With `all`, only the name of `rule` counts and its other fields are ignored. Returns how many
// rules went, 0 when none matched.
size_t RulesFile::remove(const AccessRule& rule, bool all) {
  const size_t before = rules_.size();
  rules_.erase(
      std::remove_if(rules_.begin(), rules_.end(),
                     [&](const AccessRule& known) { return all ? known.name == rule.name : sameRule(known, rule); }),
      rules_.end());
  return before - rules_.size();
}

bool RulesFile::parseMapping(const std::string& uid, const std::string& user, std::string& error) {
  error.clear();
  if (!isUidName(uid)) {
    error = "bad uid '" + uid + "' (uid:N)";
  } else if (!isValidRuleName(user) || isUidName(user)) {
    error = "bad user '" + user + "' (a user name)";
  }
  return error.empty();
}

bool RulesFile::hasRulesOf(const std::string& name) const {
  return std::any_of(rules_.begin(), rules_.end(), [&](const AccessRule& rule) { return rule.name == name; });
}

// Replaces an existing mapping of `uid`, whereas load refuses a second one. The names are not
// checked here; parseMapping does that.
bool RulesFile::map(const std::string& uid, const std::string& user, std::string& error) {
  if (hasRulesOf(uid)) {
    error = uid + " has rules of its own: remove them first (rule remove " + uid + ")";
    return false;
  }
  mappings_[uid] = user;
  return true;
}

bool RulesFile::unmap(const std::string& uid) { return mappings_.erase(uid) != 0; }

// The pointer leads into mappings_, so it should not be kept across a change to the mappings.
const std::string* RulesFile::mappedUser(const std::string& uid) const {
  auto it = mappings_.find(uid);
  return it == mappings_.end() ? nullptr : &it->second;
}

std::string RulesFile::mappingLine(const std::string& uid, const std::string& user) { return uid + " as " + user; }

std::string RulesFile::lineOf(const AccessRule& rule) {
  return rule.name + (rule.deny ? " deny " : " allow ") + accessListText(rule.operations) + " " + rule.pattern;
}

}  // namespace orvane::security
