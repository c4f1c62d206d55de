// Who may do what in this broker: the rules of the rules file (DIR/rules,
// security/rules_file.h) applied to each session. A session is named by
// its login (a TCP user, or a local peer that logged in as one), else by
// the user its uid is mapped to, else by its uid ("uid:N"). Without any rule every peer let in may do everything;
// with rules, a name no rule mentions may do nothing, except the broker's
// own uid, its owner, which keeps every operation unless a rule names it.
//
// Every handler asks here before it acts on an address, with the address
// as the request carries it, which is what the router resolves and the
// provider gets: under rules only its canonical spelling passes
// (security/canonical_address.h).
//
// The file is read again on reload() (SIGHUP) and when it changes (looked
// at twice a second); a file that cannot be used leaves the last good
// rules in force, and the log says why. Each change of rules bumps
// generation(), so that what was decided under older rules is decided again.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/refusal_log.h"
#include "middleware/ov_result.h"
#include "protocol/operation.h"
#include "security/access_rules.h"

namespace orvane::broker {

class AccessControl {
 public:
  AccessControl(const BrokerOptions& options, BrokerCounters& counters, const asio::any_io_executor& executor);
  AccessControl(const AccessControl&) = delete;
  AccessControl& operator=(const AccessControl&) = delete;

  // Reads the rules file (a missing one is no rules) and watches it; a
  // file that cannot be used is a bad code, with `error` saying why.
  OvResult start(std::string& error);
  void stop();
  // Reads the file again now.
  void reload();
  // Called after every change of the rules in force.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // A local peer of `uid`; a TCP peer has none until it logs in.
  void onAccepted(uint64_t connection, uid_t uid);
  void onAcceptedRemote(uint64_t connection);
  // The session logged in as `user`: that user's rules apply from now on.
  void onLogin(uint64_t connection, const std::string& user);
  void onClosed(uint64_t connection);

  // Whether the session may do `operation` (one security::Access bit) at
  // `address`. A refusal is counted and logged.
  bool permits(uint64_t connection, uint32_t operation, std::string_view address);
  // Whether the session may register `pattern` (an address or "a/**").
  bool mayProvide(uint64_t connection, std::string_view pattern);
  // Leaves out the children of `address` the session may not browse.
  void filterChildren(uint64_t connection, std::string_view address, std::vector<std::string>& names);
  // The same for an answer to `op` (a Browse answer's list of names); a
  // Metadata answer lists only the operations the session may do there.
  void filterAnswer(uint64_t connection, protocol::Operation op, std::string_view address, OvResult result,
                    std::vector<uint8_t>& value);
  // The access a node operation needs.
  static uint32_t accessOf(protocol::Operation op);

  bool inForce() const { return !rules_->empty(); }
  uint64_t generation() const { return generation_; }
  // One line for the start-up log: where the rules come from and what they are.
  std::string summary() const;

 private:
  enum class Standing { Everything, Rules, Nothing };
  struct Session {
    std::string uid;    // "uid:N"; empty for a TCP peer
    std::string login;  // the user it logged in as
    bool ownUid = false;
    // What the rules know it by, from the three above and the mappings in
    // force: the user, or "uid:N"; empty before a TCP login. Decided with
    // what governs it (its grants, or none) once per change of either, not
    // on each check (resolve()).
    std::string name;
    bool owner = false;
    Standing standing = Standing::Nothing;
    const security::Grants* grants = nullptr;  // with Standing::Rules
  };
  void resolve(Session& session) const;
  std::string nameInLog(const Session* session) const;
  // The session, null for one not known (any more).
  const Session* sessionOf(uint64_t connection) const;
  bool decide(uint64_t connection, uint32_t operation, std::string_view address);
  void refuse(uint64_t connection, const Session* session, uint32_t operation, std::string_view address);
  void watch();
  void reloadIfChanged();
  OvResult load(std::string& error);

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  const std::string path_;
  const uid_t ownUid_;
  std::shared_ptr<const security::AccessRules> rules_;
  std::unordered_map<uint64_t, Session> sessions_;
  std::unordered_map<std::string, std::string> uidUsers_;  // "uid:N" → user
  uint64_t generation_ = 1;
  RefusalLog refusals_;
  std::function<void()> onChange_;
  asio::steady_timer watchTimer_;
  bool watching_ = false;
  // The file as last read: a change of any of these is read again.
  bool fileSeen_ = false;
  ino_t inode_ = 0;
  timespec modified_{};
  off_t size_ = -1;
};

}  // namespace orvane::broker
