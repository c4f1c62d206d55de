/*
 * Carries out one edit or listing of a broker's rules file without starting a broker.
 * runRuleCommand finds the path, loads the file into a RulesFile, changes that copy in memory and
 * writes it back through save; mappings take the branch through editMapping. Results go to `out`
 * and complaints to `err`. The exit status is 0 for success, 2 for words that do not parse and 1
 * for other failures, and a failure before save leaves the file as it was.
 */
#include "tools/rule_command.h"

#include <iostream>
#include <string>

#include "security/rules_file.h"
#include "transport/ipc_endpoint.h"

namespace orvane::tools {
namespace {

// Reports a failed write itself, so callers just return 1 and do not print their success line.
bool save(const security::RulesFile& rules, const std::string& path, std::ostream& err) {
  std::string error;
  if (ovIsGood(rules.save(path, error))) return true;
  err << "orvane-broker: " << error << "\n";
  return false;
}

// Needs one word for "unmap" and two for "map"; the words are indexed without a check of their
// count, so the command line must have settled it.
int editMapping(const BrokerCommandLine& command, security::RulesFile& rules, const std::string& path,
                std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& words = command.ruleWords;
  const std::string& uid = words[0];
  std::string error;
  if (command.ruleAction == "unmap") {
    if (!rules.unmap(uid)) {
      err << "orvane-broker: " << uid << " is not mapped in " << path << "\n";
      return 1;
    }
    if (!save(rules, path, err)) return 1;
    out << "orvane-broker: unmapped " << uid << " in " << path << "\n";
    return 0;
  }
  // Checks the form of the words first and exits with 2. A refusal by map() below concerns the
  // rules already loaded and exits with 1.
  if (!security::RulesFile::parseMapping(uid, words[1], error)) {
    err << "orvane-broker: " << error << "\n";
    return 2;
  }
  if (!rules.map(uid, words[1], error)) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  if (!save(rules, path, err)) return 1;
  out << "orvane-broker: mapped '" << security::RulesFile::mappingLine(uid, words[1]) << "' in " << path << "\n";
  return 0;
}

}  // namespace

int runRuleCommand(const BrokerCommandLine& command, std::ostream& out, std::ostream& err) {
  const auto endpoint = transport::ipcEndpointFor(command.broker.ipcPath);
  // A rules file named on the command line wins; otherwise it is "rules" in the directory of the
  // broker's socket.
  const std::string path = command.broker.rulesFile.empty() ? endpoint.directory + "/rules" : command.broker.rulesFile;
  std::string error;
  // The rules of a broker's own directory may come before its first start.
  if (command.broker.rulesFile.empty() && ovIsBad(transport::prepareIpcDirectory(endpoint, error))) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  security::RulesFile rules;
  const OvResult loaded = security::RulesFile::load(path, rules, error);
  // This code is taken to mean there is no file yet. The work goes on with an empty set, so a
  // first "add" creates the file, "list" reports no rules and "remove" finds nothing.
  const bool missing = loaded == OV_INVALID_ADDRESS;
  if (ovIsBad(loaded) && !missing) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  if (command.ruleAction == "list") {
    if (rules.rules().empty()) out << "orvane-broker: no rules in " << path << ": everyone let in may do everything\n";
    for (const security::AccessRule& rule : rules.rules()) out << security::RulesFile::lineOf(rule) << "\n";
    for (const auto& [uid, user] : rules.mappings()) out << security::RulesFile::mappingLine(uid, user) << "\n";
    return 0;
  }
  if (command.ruleAction == "map" || command.ruleAction == "unmap") return editMapping(command, rules, path, out, err);
  const std::vector<std::string>& words = command.ruleWords;
  security::AccessRule rule;
  // One word names a user or uid whose rules are all meant; otherwise four words spell one rule,
  // as in "anna allow OPERATIONS PATTERN". No other count may arrive here, as words[3] is read
  // unchecked.
  const bool wholeName = words.size() == 1;
  if (wholeName ? !security::isValidRuleName(words[0])
                : !security::RulesFile::parseRule(words[0], words[1], words[2], words[3], rule, error)) {
    err << "orvane-broker: " << (wholeName ? "bad name '" + words[0] + "' (a user name or uid:N)" : error) << "\n";
    return 2;
  }
  // With a single word nothing was parsed, so the name is the one field of the rule that is set.
  rule.name = words[0];
  if (command.ruleAction == "add") {
    // A name that is mapped to a user gets no rules of its own: if uid:1000 is mapped to anna,
    // adding a rule for uid:1000 is refused and the message points to anna.
    if (const std::string* user = rules.mappedUser(rule.name)) {
      err << "orvane-broker: " << rule.name << " is mapped to " << *user << ": give " << *user
          << " the rule, or unmap it first\n";
      return 1;
    }
    // A duplicate is an error, and the file is not rewritten.
    if (!rules.add(rule)) {
      err << "orvane-broker: " << path << " has that rule already\n";
      return 1;
    }
  } else if (rules.remove(rule, wholeName) == 0) {
    err << "orvane-broker: no such rule in " << path << "\n";
    return 1;
  }
  if (!save(rules, path, err)) return 1;
  out << "orvane-broker: " << (command.ruleAction == "add" ? "added '" : "removed '")
      << (wholeName ? "every rule of " + rule.name : security::RulesFile::lineOf(rule)) << "' in " << path << "\n";
  return 0;
}

}  // namespace orvane::tools
