/*
 * Decides what each broker connection may do, from a rules file that is polled and reloaded while
 * the broker runs. Accepting a connection or logging in updates its session, and resolve() turns
 * the identity into a cached standing and grants, which decide() reads on each request. Loading
 * new rules resolves all sessions again, so open connections follow the change. With no rules in
 * force everything is permitted. No lock is taken here, so calls must not overlap each other or
 * the timer's reload.
 */
#include "broker/access_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include "broker/log_text.h"
#include "broker/metadata_operations.h"
#include "broker/value_encoding.h"
#include "security/canonical_address.h"
#include "security/rules_file.h"

namespace orvane::broker {

using security::Grants;

namespace {

constexpr std::chrono::milliseconds kWatchPeriod{500};

std::string uidName(uid_t uid) { return "uid:" + std::to_string(uid); }

std::string childAddress(std::string_view parent, const std::string& child) {
  return parent.empty() ? child : std::string(parent) + "/" + child;
}

}  // namespace

AccessControl::AccessControl(const BrokerOptions& options, BrokerCounters& counters,
                             const asio::any_io_executor& executor)
    : options_(options),
      counters_(counters),
      path_(options.rulesFile),
      ownUid_(::geteuid()),
      rules_(std::make_shared<security::AccessRules>()),
      refusals_(options.log),
      watchTimer_(executor) {}

OvResult AccessControl::start(std::string& error) {
  if (path_.empty()) return OV_OK;
  const OvResult loaded = load(error);
  // Without its rules a broker would let everyone do everything: it does not start.
  if (ovIsBad(loaded)) return loaded;
  watching_ = true;
  watch();
  return OV_OK;
}

// Cancelling does not recall a handler that is already queued with success, so the handler also
// tests watching_ before it reloads and rearms the timer.
void AccessControl::stop() {
  watching_ = false;
  watchTimer_.cancel();
}

void AccessControl::watch() {
  watchTimer_.expires_after(kWatchPeriod);
  watchTimer_.async_wait([this](const std::error_code& error) {
    if (error || !watching_) return;
    reloadIfChanged();
    watch();
  });
}

// Listeners are told only after load() has replaced the rules and resolved the sessions, so they
// already see the new decisions. The first load in start() does not notify them.
void AccessControl::reload() {
  if (path_.empty()) return;
  std::string error;
  if (ovIsBad(load(error))) {
    options_.log.write(LogLevel::Warning, [&] { return error + "; the rules in force stay as they were"; });
    return;
  }
  options_.log.write(LogLevel::Info, [&] { return "rules reloaded: " + summary(); });
  if (onChange_) onChange_();
}

// The inode is compared as well as size and time, so a file replaced by renaming another over it
// is noticed even if both have the same length. A file that was absent and still is counts as
// unchanged.
void AccessControl::reloadIfChanged() {
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (exists == fileSeen_ &&
      (!exists || (info.st_ino == inode_ && info.st_size == size_ && info.st_mtim.tv_sec == modified_.tv_sec &&
                   info.st_mtim.tv_nsec == modified_.tv_nsec))) {
    return;
  }
  reload();
}

OvResult AccessControl::load(std::string& error) {
  struct stat info {};
  // The file's state is noted before it is read: a write that lands in between differs from the
  // noted state at the next poll and causes another load. It is noted even if loading fails, so a
  // broken file is tried once and not every 500 ms.
  fileSeen_ = ::stat(path_.c_str(), &info) == 0;
  inode_ = info.st_ino;
  modified_ = info.st_mtim;
  size_ = fileSeen_ ? info.st_size : -1;
  security::RulesFile file;
  const OvResult loaded = security::RulesFile::load(path_, file, error);
  if (ovIsBad(loaded) && loaded != OV_INVALID_ADDRESS) return loaded;
  rules_ = std::make_shared<security::AccessRules>(std::vector<security::AccessRule>(file.rules()));
  uidUsers_ = {file.mappings().begin(), file.mappings().end()};
  // Sessions cache grants obtained from the previous rules object, so each has to be resolved
  // against the new one before the next decision.
  for (auto& [connection, session] : sessions_) resolve(session);
  ++generation_;
  return OV_OK;
}

std::string AccessControl::summary() const {
  if (rules_->empty()) {
    return "no rules in " + path_ + ": every user and allowed uid may do everything";
  }
  const std::string mapped = uidUsers_.empty() ? "" : " and " + std::to_string(uidUsers_.size()) + " uid mappings";
  return std::to_string(rules_->size()) + " rules" + mapped + " from " + path_ +
         " in force: what they do not grant is refused, the owner " + uidName(ownUid_) +
         " may do everything unless a rule names it";
}

// The name comes from the login, else from the uid mapping, else from the uid itself. Only in the
// last case can the session count as owner: the broker's own user loses that standing by logging
// in or by being mapped. Must run again whenever login, mappings or rules change.
void AccessControl::resolve(Session& session) const {
  session.owner = false;
  auto mapped = uidUsers_.find(session.uid);
  if (!session.login.empty()) {
    session.name = session.login;
  } else if (mapped != uidUsers_.end()) {
    session.name = mapped->second;
  } else {
    session.name = session.uid;
    session.owner = session.ownUid;
  }
  session.grants = session.name.empty() ? nullptr : rules_->grantsOf(session.name);
  // The order matters: grants are tested before ownership, so with the broker running as uid 1000
  // a rule for "uid:1000" confines the owner to what it grants. Without such a rule the owner may
  // do everything, and any other name without grants may do nothing.
  if (rules_->empty()) {
    session.standing = Standing::Everything;
  } else if (session.grants != nullptr) {
    session.standing = Standing::Rules;
  } else {
    session.standing = session.owner ? Standing::Everything : Standing::Nothing;
  }
}

void AccessControl::onAccepted(uint64_t connection, uid_t uid) {
  Session& session = sessions_[connection] = Session{};
  session.uid = uidName(uid);
  session.ownUid = uid == ownUid_;
  resolve(session);
}

// A remote peer has no uid, so its name stays empty and it gets no grants; once rules are in force
// it can do nothing until onLogin() gives it a name.
void AccessControl::onAcceptedRemote(uint64_t connection) { resolve(sessions_[connection] = Session{}); }

void AccessControl::onLogin(uint64_t connection, const std::string& user) {
  Session& session = sessions_[connection];
  session.login = user;
  resolve(session);
}

void AccessControl::onClosed(uint64_t connection) { sessions_.erase(connection); }

const AccessControl::Session* AccessControl::sessionOf(uint64_t connection) const {
  auto it = sessions_.find(connection);
  return it == sessions_.end() ? nullptr : &it->second;
}

// Answers without counting or logging, which lets the filters probe many addresses quietly;
// permits() adds the refusal record. `operation` is an access bit tested against the granted mask.
// An unknown connection is refused as soon as there are rules.
bool AccessControl::decide(uint64_t connection, uint32_t operation, std::string_view address) {
  if (rules_->empty()) return true;
  const Session* session = sessionOf(connection);
  if (session == nullptr || session->standing == Standing::Nothing) return false;
  if (session->standing == Standing::Everything) return true;
  // Grants are matched on the address text, so another spelling of an address is refused before
  // matching.
  if (!security::isCanonicalAddress(address)) return false;
  if ((session->grants->permitted(address) & operation) != 0) return true;
  // Browsing may pass through a folder on the way to what is granted.
  return operation == security::kAccessBrowse && session->grants->leadsTo(operation, address);
}

bool AccessControl::permits(uint64_t connection, uint32_t operation, std::string_view address) {
  if (decide(connection, operation, address)) return true;
  refuse(connection, sessionOf(connection), operation, address);
  return false;
}

// A provider answers for its whole pattern, so the grants must cover all of it; an overlap with
// part of the pattern is not enough.
bool AccessControl::mayProvide(uint64_t connection, std::string_view pattern) {
  if (rules_->empty()) return true;
  const Session* session = sessionOf(connection);
  const Standing standing = session == nullptr ? Standing::Nothing : session->standing;
  if (standing == Standing::Everything) return true;
  if (standing == Standing::Rules && security::isCanonicalAddress(pattern) &&
      session->grants->coversAll(security::kAccessProvide, pattern)) {
    return true;
  }
  refuse(connection, session, security::kAccessProvide, pattern);
  return false;
}

// Uses decide() and not permits(), so leaving out a child is neither counted nor logged as a
// refusal. Folders that merely lead to a granted node stay visible, and the order of names is
// kept.
void AccessControl::filterChildren(uint64_t connection, std::string_view address, std::vector<std::string>& names) {
  if (rules_->empty()) return;
  std::vector<std::string> shown;
  for (std::string& name : names) {
    if (decide(connection, security::kAccessBrowse, childAddress(address, name))) shown.push_back(std::move(name));
  }
  names = std::move(shown);
}

void AccessControl::filterAnswer(uint64_t connection, protocol::Operation op, std::string_view address, OvResult result,
                                 std::vector<uint8_t>& value) {
  if (ovIsBad(result) || rules_->empty()) return;
  if (op == protocol::Operation::Metadata) {
    // Not refusals: nothing was asked for but the metadata.
    narrowMetadataOperations(value, [&](uint32_t access) { return decide(connection, access, address); });
    return;
  }
  if (op != protocol::Operation::Browse) return;
  std::vector<std::string> names;
  if (!decodeStringList(value, names)) return;
  const size_t before = names.size();
  filterChildren(connection, address, names);
  // Encoded again only when a name was dropped; otherwise the original bytes go out untouched.
  if (names.size() != before) value = encodeStringList(names);
}

uint32_t AccessControl::accessOf(protocol::Operation op) {
  using protocol::Operation;
  switch (op) {
    case Operation::Read:
    case Operation::Metadata:
      return security::kAccessRead;
    case Operation::Write:
      return security::kAccessWrite;
    case Operation::Create:
      return security::kAccessCreate;
    case Operation::Remove:
      return security::kAccessRemove;
    case Operation::Browse:
      return security::kAccessBrowse;
    default:
      return 0;  // nothing grants an operation of no known kind
  }
}

// Adds the uid when the name came from a mapping, so that the log shows both: uid 1000 mapped to
// "operator" reads "operator (uid:1000)". A login is shown alone.
std::string AccessControl::nameInLog(const Session* session) const {
  if (session == nullptr || session->name.empty()) return "a peer not logged in";
  const bool mapped = session->login.empty() && session->name != session->uid;
  return mapped ? session->name + " (" + session->uid + ")" : session->name;
}

void AccessControl::refuse(uint64_t connection, const Session* session, uint32_t operation, std::string_view address) {
  increment(counters_.accessRefused);
  refusals_.note(connection, nameInLog(session), security::accessName(operation), address);
}

}  // namespace orvane::broker
