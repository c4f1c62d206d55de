// Who may do what: the rules' patterns, the canonical address, the rules
// file, and every path through a real broker over TCP (its users) and over
// its socket as a local peer that logs in as a user.
#include "security/access_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "broker/refusal_log.h"
#include "middleware/bulk.h"
#include "middleware/i_orvane_provider.h"
#include "security/canonical_address.h"
#include "security/own_file.h"
#include "security/rules_file.h"
#include "security/users_file.h"
#include "subscription_support.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using security::kAccessBrowse;
using security::kAccessCreate;
using security::kAccessProvide;
using security::kAccessRead;
using security::kAccessRemove;
using security::kAccessSubscribe;
using security::kAccessWrite;

// ADD_FAILURE-style checks are used here because the function returns a value, and gtest's ASSERT
// macros need a void function. A line that does not parse therefore fails the test but still adds
// its rule, and the run goes on.
security::AccessRules rulesOf(const std::vector<std::string>& lines) {
  std::vector<security::AccessRule> rules;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string name, effect, operations, pattern, error;
    // Extraction splits on whitespace and takes four words. A word that is missing stays an empty
    // string and is left for parseRule to judge, while a fifth word would go unnoticed here.
    words >> name >> effect >> operations >> pattern;
    security::AccessRule rule;
    EXPECT_TRUE(security::RulesFile::parseRule(name, effect, operations, pattern, rule, error)) << line << error;
    rules.push_back(rule);
  }
  return security::AccessRules(std::move(rules));
}

TEST(AccessRules, PatternsGrantAndDenyWhatTheySay) {
  const security::AccessRules rules = rulesOf({
      "u allow read plant/**",
      "u deny read plant/secret/**",
      "u allow write plant/*/setpoint",
      "u deny write plant/line9/*",
      "u allow browse,subscribe plant/line1",
      "v allow all **",
      "v deny remove **",
  });
  struct Case {
    const char* name;
    uint32_t operation;
    const char* address;
    bool permitted;
  };
  const Case cases[] = {
      {"u", kAccessRead, "plant", true},  // "a/**" covers "a" itself
      {"u", kAccessRead, "plant/line1/temp", true},
      {"u", kAccessRead, "plantx/temp", false},
      {"u", kAccessRead, "other", false},
      {"u", kAccessRead, "", false},
      {"u", kAccessRead, "plant/secret", false},
      {"u", kAccessRead, "plant/secret/key/deeper", false},
      {"u", kAccessRead, "plant/secrets", true},
      {"u", kAccessWrite, "plant/line1/setpoint", true},
      {"u", kAccessWrite, "plant/line1/setpoint/x", false},  // "*" is one segment
      {"u", kAccessWrite, "plant/setpoint", false},
      {"u", kAccessWrite, "plant/line9/setpoint", false},  // deny wins
      {"u", kAccessWrite, "plant/line1/temp", false},
      {"u", kAccessBrowse, "plant/line1", true},
      {"u", kAccessBrowse, "plant/line1/temp", false},
      {"u", kAccessSubscribe, "plant/line1", true},
      {"u", kAccessCreate, "plant/line1", false},
      {"v", kAccessRemove, "a/b", false},
      {"v", kAccessProvide, "a/b", true},
      {"v", kAccessRead, "", true},
  };
  for (const Case& c : cases) {
    // A name without any rule has no Grants object at all, so the pointer is checked before it is
    // used. The last line of this test checks that null answer with "w".
    const security::Grants* grants = rules.grantsOf(c.name);
    ASSERT_NE(grants, nullptr);
    // permitted() answers with one bit per operation for the address, so a single call could serve
    // several operations. Each case masks out the one bit it asks about.
    EXPECT_EQ((grants->permitted(c.address) & c.operation) != 0, c.permitted)
        << c.name << " " << security::accessName(c.operation) << " '" << c.address << "'";
  }
  EXPECT_EQ(rules.grantsOf("w"), nullptr);
}

TEST(AccessRules, ARegistrationNeedsEveryAddressItServesGranted) {
  const security::AccessRules rules = rulesOf({
      "m allow provide machines/m1/**",
      "m allow provide lines/*/counter",
      "m deny provide machines/m1/locked/**",
  });
  // The reference points into `rules`, which must outlive it. It is taken without a null check
  // because m has rules just above.
  const security::Grants& grants = *rules.grantsOf("m");
  struct Case {
    const char* pattern;
    bool allowed;
  };
  const Case cases[] = {
      {"machines/m1/**", false},  // the locked part is in it
      {"machines/m1/a", true},
      {"machines/m1/a/**", true},
      {"machines/m1", true},
      {"machines/m1/locked", false},
      {"machines/m1/locked/x", false},
      {"machines/**", false},
      {"**", false},
      {"machines/m2/**", false},
      {"lines/l1/counter", true},
      {"lines/l1/counter/**", false},  // wider than the grant
      {"lines/**", false},
  };
  for (const Case& c : cases) EXPECT_EQ(grants.coversAll(kAccessProvide, c.pattern), c.allowed) << c.pattern;
  // leadsTo asks whether a grant lies at or below an address, not whether the address itself is
  // granted. "machines" and the root lead to machines/m1, although neither may be provided.
  // "machines/m1/locked" leads nowhere, since the deny takes its whole subtree.
  EXPECT_TRUE(grants.leadsTo(kAccessProvide, "machines"));
  EXPECT_TRUE(grants.leadsTo(kAccessProvide, ""));
  EXPECT_FALSE(grants.leadsTo(kAccessProvide, "machines/m1/locked"));
  EXPECT_FALSE(grants.leadsTo(kAccessProvide, "plant"));
}

// Rules compare text, so a second spelling of one address could match a different rule. Such
// spellings are turned down instead of being normalised: "plant/%2E%2E/x" fails because an escape
// is present, and "plant/100%" passes because no hex digits follow the percent sign.
TEST(CanonicalAddress, OnlyOneSpellingOfEachAddressPasses) {
  struct Case {
    // A std::string, not a char pointer, so that one case can hold a NUL in its middle: 11
    // characters of "plant/line1", the NUL and "/x" make the 14 given as its length. A pointer
    // would end at the NUL and test a different address.
    std::string address;
    bool canonical;
  };
  const Case cases[] = {
      {"", true},
      {"plant/line1/temp", true},
      {"plant/line 1/température", true},
      {"a/**", true},
      {"plant/line1/../line2/x", false},
      {"plant/./line1", false},
      {"..", false},
      {"plant//line1", false},
      {"/plant", false},
      {"plant/", false},
      {"plant/%2E%2E/x", false},
      {"plant/line1%2Fx", false},
      {"plant/100%", true},  // no escape follows
      {std::string("plant/line1\0/x", 14), false},
      {"plant/\x01", false},
      {"plant\\line1", false},
      {"plant/\xff", false},
      {"plant/\xc0\xae", false},         // an overlong '.'
      {"plant/\xed\xa0\x80", false},     // a surrogate
      {"plant/\xe2\x82", false},         // cut short
      {"plant/\xf0\x9f\x8c\xa1", true},  // U+1F321
  };
  for (const Case& c : cases) EXPECT_EQ(security::isCanonicalAddress(c.address), c.canonical) << c.address;
}

// Takes a rules file through its whole life: missing, filled, saved, loaded again, extended with a
// uid mapping, and finally written by hand with errors that the loader must name.
TEST(RulesFile, SavesWhatItLoadsAndNamesTheBadLine) {
  TempDir dir;
  const std::string path = dir.path() + "/rules";
  security::RulesFile file;
  std::string error;
  // Nothing has been saved yet, so a missing file must give its own result, different from the
  // OV_INVALID_CONFIGURATION that a malformed file gives below.
  EXPECT_EQ(security::RulesFile::load(path, file, error), OV_INVALID_ADDRESS);
  security::AccessRule rule;
  ASSERT_TRUE(security::RulesFile::parseRule("uid:1001", "deny", "write,read", "a/*/b", rule, error));
  EXPECT_TRUE(file.add(rule));
  // The same rule a second time is not added, and the false return says so. The count of two after
  // loading depends on this.
  EXPECT_FALSE(file.add(rule));
  ASSERT_TRUE(security::RulesFile::parseRule("dashboard", "allow", "all", "**", rule, error));
  EXPECT_TRUE(file.add(rule));
  ASSERT_EQ(file.save(path, error), OV_OK) << error;
  security::RulesFile loaded;
  ASSERT_EQ(security::RulesFile::load(path, loaded, error), OV_OK) << error;
  ASSERT_EQ(loaded.rules().size(), 2u);
  // Operations are written back in a fixed order, not the order they were given in: "write,read"
  // was parsed above and "read,write" comes out. "all" is likewise kept as one word in the next
  // line.
  EXPECT_EQ(security::RulesFile::lineOf(loaded.rules()[0]), "uid:1001 deny read,write a/*/b");
  EXPECT_EQ(security::RulesFile::lineOf(loaded.rules()[1]), "dashboard allow all **");
  // A uid mapped to a user, beside the rules; not a uid that has rules.
  EXPECT_FALSE(loaded.map("uid:1001", "machine", error)) << "uid:1001 has a rule";
  // A mapping is accepted for uid:1002 because no rule names it. The uid:1001 refused just before
  // has a deny rule of its own.
  ASSERT_TRUE(loaded.map("uid:1002", "machine", error)) << error;
  ASSERT_EQ(loaded.save(path, error), OV_OK) << error;
  ASSERT_EQ(security::RulesFile::load(path, file, error), OV_OK) << error;
  // `file` was never given a mapping itself, so finding one here proves that it went through the
  // saved text.
  ASSERT_NE(file.mappedUser("uid:1002"), nullptr);
  EXPECT_EQ(*file.mappedUser("uid:1002"), "machine");
  EXPECT_EQ(file.mappedUser("uid:1001"), nullptr);
  // unmap reports whether there was something to take away, so the second call on the same uid
  // returns false.
  EXPECT_TRUE(file.unmap("uid:1002"));
  EXPECT_FALSE(file.unmap("uid:1002"));
  EXPECT_EQ(loaded.remove(loaded.rules()[0], true), 1u);

  // One fault per line, so that a loader that lets one of them through is caught by name. Each is
  // refused for the reason beside it, and the rest of the file is well formed.
  const char* bad[] = {
      "dashboard allow read",                // no pattern
      "dashboard permit read a/**",          // neither allow nor deny
      "dashboard allow peek a/**",           // unknown operation
      "dash:board allow read a/**",          // bad name
      "uid:x allow read a/**",               // bad uid
      "dashboard allow read a/**/b",         // "**" not last
      "dashboard allow read a//b",           // empty segment
      "dashboard allow read a/** trailing",  // one word too many
      "dashboard as machine",                // maps a user, not a uid
      "uid:5 as uid:6",                      // maps to a uid, not a user
      "uid:5 as dash:board",                 // bad user
      "uid:5 is machine",                    // neither a rule nor a mapping
  };
  for (const char* line : bad) {
    ::unlink(path.c_str());
    // The comment and the blank line count towards the number, which puts the faulty line at 3.
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the file is loaded.
    std::ofstream(path) << "# comment\n\n" << line << "\n";
    ::chmod(path.c_str(), 0600);
    // Cleared on every round; otherwise the message left by the previous line could satisfy the
    // search below.
    error.clear();
    EXPECT_EQ(security::RulesFile::load(path, loaded, error), OV_INVALID_CONFIGURATION) << line;
    EXPECT_NE(error.find("line 3 is malformed"), std::string::npos) << error;
  }
  // Which rules a mapped uid has must not depend on which line wins.
  const std::pair<const char*, const char*> ambiguous[] = {
      {"uid:5 as a\nuid:5 as b\n", "line 2 is malformed: uid:5 is mapped twice"},
      {"uid:5 as a\nuid:5 allow read x/**\n", "uid:5 is mapped to a and has rules of its own"},
  };
  for (const auto& [text, says] : ambiguous) {
    ::unlink(path.c_str());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0600);
    error.clear();
    EXPECT_EQ(security::RulesFile::load(path, loaded, error), OV_INVALID_CONFIGURATION) << text;
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

// A peer that keeps trying what it may not do does not fill the log: a
// window's lines are bounded, and the next window says how many were left out.
TEST(RefusalLog, WritesABoundedNumberOfLinesPerWindowAndCountsTheRest) {
  // Collects what the sink receives. Everything in this test runs on one thread, so unlike the
  // fixture's log it needs no lock.
  std::vector<std::string> lines;
  broker::BrokerLog log;
  log.level = broker::LogLevel::Warning;
  log.sink = [&](broker::LogLevel, const std::string& line) { lines.push_back(line); };
  broker::RefusalLog refusals(log);
  // note() takes the time as an argument, so the test can move through a whole window without
  // sleeping.
  const auto start = broker::RefusalLog::Clock::now();
  const uint32_t extra = 7;
  // The refusals are one millisecond apart and must all fall in the first window. With a bound of
  // N lines, N + 7 notes leave N lines in the log and 7 in the tally.
  for (uint32_t i = 0; i < broker::RefusalLog::kLinesPerWindow + extra; ++i) {
    refusals.note(3, "dashboard", "write", "plant/line1/setpoint", start + std::chrono::milliseconds(i));
  }
  ASSERT_EQ(lines.size(), broker::RefusalLog::kLinesPerWindow);
  EXPECT_EQ(lines[0], "connection 3: dashboard may not write 'plant/line1/setpoint': OV_PERMISSION_DENIED");
  // Exactly one window after the start already counts as the next window, so this refusal is
  // written. Its user and its address both carry a newline, which the check at the end looks for.
  refusals.note(3, "dashboard\nforged line", "read", "a\nb", start + broker::RefusalLog::kWindow);
  // Only one line more: the tally of those left out travels on the same line as the new refusal
  // instead of getting a line of its own.
  ASSERT_EQ(lines.size(), broker::RefusalLog::kLinesPerWindow + 1);
  EXPECT_NE(lines.back().find("(" + std::to_string(extra) + " refusals before were not logged)"), std::string::npos)
      << lines.back();
  EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "a peer's text forged a line: " << lines.back();
}

// ---- against a broker ---------------------------------------------------------

const std::string kPassword = "plant pass";
// All of them share kPassword, so a difference in what they may do can come only from the rules.
const char* const kUsers[] = {"operator", "engineer", "dashboard", "machine", "visitor"};

// The worked example: an operator runs line 1, an engineer may change
// everything but the safety limits, a dashboard reads all but the secrets,
// a machine provides its own subtree. The visitor has a login and no rule.
const char* const kRules =
    "operator allow read,browse,subscribe plant/**\n"
    "operator allow write plant/line1/setpoint\n"
    "engineer allow all plant/**\n"
    "engineer deny write,create,remove plant/*/safety/**\n"
    "dashboard allow read,browse,subscribe plant/**\n"
    "dashboard deny all plant/secret/**\n"
    "machine allow provide,read,write,browse machines/m1/**\n";

// Used both before the broker starts and while it runs, when the new text is picked up as a
// reload. A failed ASSERT here ends only this helper; the calling test is marked as failed but
// carries on.
void writeOwnFile(const std::string& path, const std::string& text) {
  std::string error;
  ASSERT_EQ(security::replaceOwnFile(path, text, error), OV_OK) << error;
}

class BrokerWithRules : public ::testing::Test {
 protected:
  // The users and rules files are written first, so the broker has them from its start. The
  // options name neither file: both are found in the directory given as ipcPath.
  void SetUp() override {
    security::UsersFile users;
    for (const char* user : kUsers) ASSERT_TRUE(users.setPassword(user, kPassword));
    std::string error;
    ASSERT_EQ(users.save(dir_.path() + "/users", error), OV_OK) << error;
    writeOwnFile(rulesPath(), kRules);
    broker::BrokerOptions options;
    options.ipcPath = dir_.path();
    // Port 0 lets the operating system choose a free port, so test runs do not collide.
    // tcpAddress() tells the real one once the broker has started.
    options.tcpListen = "127.0.0.1:0";
    options.log.level = broker::LogLevel::Info;
    // The broker may log while a test is reading the lines, so the sink and both readers below
    // take the same mutex.
    options.log.sink = [this](broker::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    broker_ = std::make_unique<broker::Broker>(options);
    ASSERT_EQ(broker_->start(error), OV_OK) << error;
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(false);
    // Every address starts with the value 1. The subscription test waits for exactly that value as
    // its first notification.
    for (const char* address : {"plant/line1/temp", "plant/line1/setpoint", "plant/line2/temp", "plant/line2/setpoint",
                                "plant/line1/safety/limit", "plant/secret/key"}) {
      node_.set(address, makeInt32(1));
    }
    // The node itself offers "secret" among its children, so when a browse answer lacks it, the
    // broker must have taken it out.
    node_.children = {"line1", "line2", "secret"};
    // The broker's own uid provides the plant: no rule names it.
    plant_.reset(system_->factory5()->createProvider("ipc://?inProcess=0"));
    // The pointer stays registered while the provider runs, which is why the node is a member of
    // the fixture and not a local of SetUp.
    ASSERT_EQ(plant_->registerNode("plant/**", &node_), OV_OK);
    ASSERT_EQ(plant_->start(), OV_OK);
  }
  // gtest calls this even when an ASSERT ended SetUp early, and then the provider may not exist
  // yet.
  void TearDown() override {
    if (plant_) plant_->stop();
  }

  std::string rulesPath() const { return dir_.path() + "/rules"; }
  // Works only after the broker has started, since the address and the fingerprint come from it.
  // The space in the password has to be written as %20 inside the remote, and the fingerprint
  // tells the client which certificate to expect.
  std::string tcpRemote(const std::string& user) const {
    const std::string& address = broker_->tcpAddress();
    return "tcp://" + user + ":plant%20pass@" + address + "?fingerprint=" + broker_->certificateFingerprint();
  }
  // A client of `user` over TCP; one per user, reused.
  IOrvaneClient& client(const std::string& user) {
    // The first use of a name creates an empty slot that the next line fills. Later calls get the
    // same client, so a test can see new rules reach a session that is already connected. The map
    // has no lock, so look a client up before handing it to another thread.
    auto& slot = clients_[user];
    if (slot == nullptr) slot.reset(system_->factory()->createClient(tcpRemote(user)));
    return *slot;
  }
  // Searches everything logged since the fixture was set up, as the log is never emptied. A text
  // that could have been logged earlier therefore proves nothing about a later step.
  bool logSays(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Returns a copy, so the caller can walk the lines without holding the lock while the broker
  // goes on logging.
  std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  TempDir dir_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<broker::Broker> broker_;
  std::unique_ptr<OrvaneSystem> system_;
  ScriptedNode node_;
  std::unique_ptr<IOrvaneProvider> plant_;
  std::map<std::string, std::unique_ptr<IOrvaneClient>> clients_;
};

// Metadata is a call of its own but not an operation in the rules: the cells below expect it to
// follow the read grant, as with the dashboard on plant/line2/temp.
enum class Op { Read, Write, Metadata, Create, Remove, Browse };

const char* nameOf(Op op) {
  switch (op) {
    case Op::Read:
      return "read";
    case Op::Write:
      return "write";
    case Op::Metadata:
      return "metadata";
    case Op::Create:
      return "create";
    case Op::Remove:
      return "remove";
    default:
      return "browse";
  }
}

// Only the result code matters here. The 5 is what write and create send; for the reading calls
// the same variable just receives an answer that is dropped.
OvResult single(IOrvaneClient& client, Op op, const std::string& address) {
  Variant value = makeInt32(5);
  switch (op) {
    case Op::Read:
      return client.readSync(address, value, "");
    case Op::Write:
      return client.writeSync(address, value, "");
    case Op::Metadata:
      return client.readMetadataSync(address, value, "");
    case Op::Create:
      return client.createSync(address, value, "");
    case Op::Remove:
      return client.removeSync(address, "");
    default:
      return client.browseSync(address, value, "");
  }
}

// Sends one bulk call and returns one result per address, in the order of `addresses`, which the
// callers rely on when they compare by index.
std::vector<BulkResult> bulk(IOrvaneClient& client, Op op, const std::vector<std::string>& addresses) {
  std::vector<BulkRequest> requests;
  for (const std::string& address : addresses) requests.push_back({address, op == Op::Read ? Variant() : makeInt32(5)});
  std::vector<BulkResult> results;
  // Starts as a failure, so that OV_OK can only come from the call itself.
  OvResult result = OV_FAILED;
  switch (op) {
    case Op::Read:
      result = client.bulkReadSync(requests, results, "");
      break;
    case Op::Write:
      result = client.bulkWriteSync(requests, results, "");
      break;
    case Op::Metadata:
      result = client.bulkReadMetadataSync(requests, results, "");
      break;
    case Op::Create:
      result = client.bulkCreateSync(requests, results, "");
      break;
    case Op::Remove:
      result = client.bulkRemoveSync(requests, results, "");
      break;
    default:
      result = client.bulkBrowseSync(requests, results, "");
  }
  // The call as a whole succeeds even when entries in it are refused; a refusal shows only in the
  // result of its own entry.
  EXPECT_EQ(result, OV_OK);
  return results;
}

// One expectation: whether `user` may do `op` at `address`, judged against kRules.
struct Cell {
  const char* user;
  Op op;
  const char* address;
  bool allowed;
};

// Every cell as a single call, then each user's cells of one operation in
// one bulk call: a refused entry is refused on its own, the others go on.
TEST_F(BrokerWithRules, EveryUserMayDoWhatItsRulesGrantAndNothingElse) {
  const Cell cells[] = {
      {"dashboard", Op::Read, "plant/line1/temp", true},
      {"dashboard", Op::Read, "plant/secret/key", false},
      {"dashboard", Op::Metadata, "plant/line2/temp", true},
      {"dashboard", Op::Metadata, "plant/secret/key", false},
      {"dashboard", Op::Write, "plant/line1/setpoint", false},
      {"dashboard", Op::Create, "plant/line1/new", false},
      {"dashboard", Op::Remove, "plant/line1/temp", false},
      {"dashboard", Op::Browse, "plant/line1", true},
      {"dashboard", Op::Browse, "plant/secret", false},
      {"operator", Op::Write, "plant/line1/setpoint", true},
      {"operator", Op::Write, "plant/line2/setpoint", false},
      {"operator", Op::Write, "plant/line1/temp", false},
      {"operator", Op::Read, "plant/secret/key", true},
      {"operator", Op::Create, "plant/line1/new", false},
      {"engineer", Op::Write, "plant/line2/setpoint", true},
      {"engineer", Op::Write, "plant/line1/safety/limit", false},
      {"engineer", Op::Read, "plant/line1/safety/limit", true},
      {"engineer", Op::Create, "plant/line2/new", true},
      {"engineer", Op::Remove, "plant/line2/new", true},
      {"engineer", Op::Remove, "plant/line1/safety/limit", false},
      {"machine", Op::Read, "plant/line1/temp", false},
      {"machine", Op::Browse, "plant", false},
      {"visitor", Op::Read, "plant/line1/temp", false},
      {"visitor", Op::Browse, "", false},
  };
  for (const Cell& cell : cells) {
    const OvResult result = single(client(cell.user), cell.op, cell.address);
    // Compares both ways at once: a refusal where the cell allows fails, and so does any other
    // result where the cell forbids.
    EXPECT_EQ(result == OV_PERMISSION_DENIED, !cell.allowed)
        << cell.user << " " << nameOf(cell.op) << " '" << cell.address << "': " << ovResultName(result);
    // Not being refused is not enough for an allowed cell. Without this, an unrelated error would
    // pass for a permitted call.
    if (cell.allowed) {
      EXPECT_TRUE(ovIsGood(result)) << cell.user << " " << nameOf(cell.op) << " " << cell.address;
    }
  }
  // Groups by user and operation and keeps pointers into `cells`, which lives to the end of the
  // test. The dashboard's reads, for example, become one bulk call with plant/line1/temp, which
  // must pass, and plant/secret/key, which must not.
  std::map<std::pair<std::string, Op>, std::vector<const Cell*>> grouped;
  for (const Cell& cell : cells) {
    // Create and remove change the node: their single calls above were the test.
    if (cell.op != Op::Create && cell.op != Op::Remove) grouped[{cell.user, cell.op}].push_back(&cell);
  }
  for (const auto& [key, group] : grouped) {
    std::vector<std::string> addresses;
    for (const Cell* cell : group) addresses.push_back(cell->address);
    const std::vector<BulkResult> results = bulk(client(key.first), key.second, addresses);
    // Has to hold before the loop, which uses one index for both the results and the cells.
    ASSERT_EQ(results.size(), group.size());
    for (size_t i = 0; i < group.size(); ++i) {
      EXPECT_EQ(results[i].result == OV_PERMISSION_DENIED, !group[i]->allowed)
          << "bulk " << key.first << " " << nameOf(key.second) << " '" << group[i]->address
          << "': " << ovResultName(results[i].result);
    }
  }
  EXPECT_GT(broker_->counters().accessRefused.load(), 0u);
}

TEST_F(BrokerWithRules, BrowsingLeavesOutWhatTheUserMayNotBrowse) {
  struct Case {
    const char* user;
    const char* address;
    bool allowed;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"engineer", "plant", true, {"line1", "line2", "secret"}},
      {"dashboard", "plant", true, {"line1", "line2"}},
      {"dashboard", "", true, {"plant"}},
      // Its grant lies below the root, where nothing is registered yet.
      {"machine", "", true, {}},
      {"machine", "plant", false, {}},
      {"visitor", "", false, {}},
  };
  for (const Case& c : cases) {
    Variant names;
    const OvResult result = client(c.user).browseSync(c.address, names, "");
    if (!c.allowed) {
      EXPECT_EQ(result, OV_PERMISSION_DENIED) << c.user << " '" << c.address << "'";
      continue;
    }
    ASSERT_EQ(result, OV_OK) << c.user << " '" << c.address << "'";
    EXPECT_EQ(stringsOf(names), c.children) << c.user << " '" << c.address << "'";
    // A bulk browse answers alike.
    const std::vector<BulkResult> results = bulk(client(c.user), Op::Browse, {c.address});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(stringsOf(results[0].value), c.children) << "bulk " << c.user << " '" << c.address << "'";
  }
}

// The dashboard's grant is plant/** without plant/secret/**: every other
// spelling of a secret address is refused before any provider sees it.
TEST_F(BrokerWithRules, NoSpellingOfAnAddressEscapesItsGrant) {
  const std::string escapes[] = {
      "plant/line1/../secret/key", "plant/./secret/key", "plant//secret/key",
      "plant/%73ecret/key",        "plant/secret%2Fkey", std::string("plant/line1\0/../../secret/key", 28),
      "plant/\xffsecret/key",      "plant/secret/key/",  "plant\\secret\\key",
  };
  // All of these get OV_PERMISSION_DENIED and not an address error, in a single read and in a bulk
  // read alike.
  for (const std::string& address : escapes) {
    Variant value;
    EXPECT_EQ(client("dashboard").readSync(address, value, ""), OV_PERMISSION_DENIED) << address;
    // A good address goes along with each bad one, to show that the bad spelling spoils only its
    // own entry.
    const std::vector<BulkResult> results = bulk(client("dashboard"), Op::Read, {address, "plant/line1/temp"});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].result, OV_PERMISSION_DENIED) << address;
    EXPECT_EQ(results[1].result, OV_OK);
  }
  // The results alone would not show whether a request had been passed on first, so the addresses
  // the node was really asked for are checked as well.
  for (const std::string& seen : node_.seenAddresses()) {
    EXPECT_EQ(seen.find("secret"), std::string::npos) << "the provider was asked for " << seen;
  }
  // Refusals are logged with who and what, never a value or a password.
  EXPECT_TRUE(logSays("dashboard may not read 'plant/line1/../secret/key'"));
  for (const std::string& line : logLines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(BrokerWithRules, ProvidersRegisterOnlyWhereTheyMayProvide) {
  ScriptedNode own;
  own.set("machines/m1/speed", makeInt32(3));
  std::unique_ptr<IOrvaneProvider> machine(system_->factory5()->createProvider(tcpRemote("machine")));
  ASSERT_EQ(machine->start(), OV_OK);
  struct Case {
    const char* pattern;
    bool allowed;
  };
  const Case cases[] = {
      {"machines/m1/**", true},  {"machines/**", false},   {"**", false},
      {"machines/m2/**", false}, {"plant/line1/x", false}, {"machines/m1/../m2/**", false},
  };
  // Collects the refused patterns to compare with the provider's own list. Both are sets, so the
  // order in which the provider reports them does not matter.
  std::set<std::string> refused;
  for (const Case& c : cases) {
    const OvResult result = machine->registerNode(c.pattern, &own);
    EXPECT_EQ(result == OV_PERMISSION_DENIED, !c.allowed) << c.pattern << ": " << ovResultName(result);
    if (!c.allowed) refused.insert(c.pattern);
  }
  Variant rejected;
  ASSERT_EQ(machine->getRejectedNodePaths(rejected), OV_OK);
  const std::vector<std::string> listed = stringsOf(rejected);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), refused);
  Variant value;
  // The accepted registration must also work: the machine's own client reads through the broker
  // from its own provider.
  EXPECT_EQ(client("machine").readSync("machines/m1/speed", value, ""), OV_OK);

  // Once the machine is gone no one else takes its subtree with a wider
  // pattern: the engineer may do everything in plant/, nothing in machines/.
  machine->stop();
  machine.reset();
  ScriptedNode intruder;
  std::unique_ptr<IOrvaneProvider> other(system_->factory5()->createProvider(tcpRemote("engineer")));
  ASSERT_EQ(other->start(), OV_OK);
  for (const char* pattern : {"machines/**", "**", "machines/m1/**"}) {
    EXPECT_EQ(other->registerNode(pattern, &intruder), OV_PERMISSION_DENIED) << pattern;
  }
  other->stop();
}

// A provide grant revoked while its provider runs: the registration goes
// with it, and no one is sent the provider's requests any more.
TEST_F(BrokerWithRules, RevokingProvideWithdrawsTheRegistration) {
  ScriptedNode own;
  own.set("machines/m1/speed", makeInt32(3));
  std::unique_ptr<IOrvaneProvider> machine(system_->factory5()->createProvider(tcpRemote("machine")));
  ASSERT_EQ(machine->start(), OV_OK);
  ASSERT_EQ(machine->registerNode("machines/m1/**", &own), OV_OK);
  // Connects with the broker's own uid, which no rule limits. An OV_INVALID_ADDRESS on this client
  // therefore means that no provider serves the address, not that the reader lacks a right.
  std::unique_ptr<IOrvaneClient> owner(system_->factory()->createClient("ipc://"));
  Variant value;
  ASSERT_EQ(owner->readSync("machines/m1/speed", value, ""), OV_OK);
  // The allow line is still in the text; the added deny overrides it.
  writeOwnFile(rulesPath(), std::string(kRules) + "machine deny provide machines/m1/**\n");
  // The broker notices the changed file on its own, so the test polls until the address is gone,
  // for two seconds at most.
  EXPECT_TRUE(waitUntil([&] { return owner->readSync("machines/m1/speed", value, "") == OV_INVALID_ADDRESS; },
                        std::chrono::seconds(2)));
  EXPECT_TRUE(logSays("machine may not provide 'machines/m1/**'"));
  // Taken after the withdrawal has been seen. One more read must leave the count as it is, which
  // shows that the request never reached the provider.
  const int calls = own.calls.load();
  EXPECT_EQ(owner->readSync("machines/m1/speed", value, ""), OV_INVALID_ADDRESS);
  EXPECT_EQ(own.calls.load(), calls);
  machine->stop();
}

TEST_F(BrokerWithRules, AMalformedRulesFileLeavesTheLastGoodRulesInForce) {
  Variant value;
  ASSERT_EQ(client("dashboard").readSync("plant/line1/temp", value, ""), OV_OK);
  writeOwnFile(rulesPath(), "dashboard allow read plant/**\ndashboard allow everything\n");
  EXPECT_TRUE(waitUntil([&] { return logSays("line 2 is malformed"); })) << "the broker did not say why";
  EXPECT_TRUE(logSays("the rules in force stay as they were"));
  EXPECT_EQ(client("dashboard").readSync("plant/line1/temp", value, ""), OV_OK);
  EXPECT_EQ(client("dashboard").readSync("plant/secret/key", value, ""), OV_PERMISSION_DENIED);
  EXPECT_EQ(client("visitor").readSync("plant/line1/temp", value, ""), OV_PERMISSION_DENIED);

  // A good file again: the connected session has the new rules within a second.
  writeOwnFile(rulesPath(), "visitor allow read plant/line2/**\n");
  // The file replaces the whole rule set and is not merged into it: the visitor gains a read it
  // never had, and the dashboard, no longer named, loses its own.
  EXPECT_TRUE(waitUntil([&] { return client("visitor").readSync("plant/line2/temp", value, "") == OV_OK; },
                        std::chrono::seconds(2)));
  EXPECT_EQ(client("dashboard").readSync("plant/line1/temp", value, ""), OV_PERMISSION_DENIED);
}

TEST_F(BrokerWithRules, RevokingReadStopsTheValuesOfARunningSubscription) {
  std::unique_ptr<IOrvaneClient> subscriber(system_->factory()->createClient(tcpRemote("dashboard")));
  Collector seen;
  // These are the settings of the subscription, not access rules. The id is what the later calls
  // use to name it.
  Rules rules;
  rules.id = "watch";
  ASSERT_EQ(subscriber->createSubscriptionSync(propertiesOf(rules), seen.callback(), ""), OV_OK);
  // The call succeeds although one of the two addresses is refused. That refusal arrives later as
  // an error notification for the address.
  ASSERT_EQ(subscriber->subscribeMultiSync("watch", {"plant/line1/temp", "plant/secret/key"}), OV_OK);
  ASSERT_TRUE(seen.waitFor(value("plant/line1/temp", 1)));
  // Builds a predicate for waitFor. The inner lambda copies the address, because it is used after
  // this call has returned and its argument may be gone.
  const auto deniedAt = [](const std::string& address) {
    return [address](const Notification& n) {
      return n.address == address && n.kind == fb::NotifyKind::Error && n.code == OV_PERMISSION_DENIED;
    };
  };
  EXPECT_TRUE(seen.waitFor(deniedAt("plant/secret/key")));
  EXPECT_TRUE(logSays("dashboard may not subscribe 'plant/secret/key'"));

  // A bulk write held by its node while the grant goes.
  ScriptedNode setpoint;
  // In this mode the node keeps each answer callback in held() until the test calls it, so the
  // write stays open for as long as needed.
  setpoint.mode = ScriptedNode::Mode::Hold;
  ASSERT_EQ(plant_->registerNode("plant/line1/setpoint", &setpoint), OV_OK);
  IOrvaneClient& operatorClient = client("operator");
  // Brings the session up under the old rules, before the writer thread begins to use it.
  ASSERT_EQ(operatorClient.pingSync(), OV_OK);
  // Filled by the writer thread, so it may be read only after join().
  std::vector<BulkResult> written;
  std::thread writer([&] {
    std::vector<BulkRequest> requests{{"plant/line1/setpoint", makeInt32(9)}};
    operatorClient.bulkWriteSync(requests, written, "");
  });
  // Once the node holds the request, the broker has already let the write through. Changing the
  // rules earlier could have it refused instead.
  ASSERT_TRUE(waitUntil([&] { return !setpoint.held().empty(); }));

  // The dashboard loses read under plant/line1 but keeps subscribe, so the values must stop for
  // want of the read right alone. For the operator, "deny write **" overrides its allow for the
  // setpoint.
  writeOwnFile(rulesPath(), std::string(kRules) + "dashboard deny read plant/line1/**\noperator deny write **\n");
  EXPECT_TRUE(waitUntil([&] { return logSays("rules reloaded"); }, std::chrono::seconds(2)));
  // The next write is refused without reaching the node (from another
  // connection: a bulk answered at once loses one still pending on the
  // same client); the one in flight ends as the node answers it.
  std::unique_ptr<IOrvaneClient> secondOperator(system_->factory()->createClient(tcpRemote("operator")));
  EXPECT_EQ(bulk(*secondOperator, Op::Write, {"plant/line1/setpoint"})[0].result, OV_PERMISSION_DENIED);
  // The one call is the write still being held; the refused one added nothing.
  EXPECT_EQ(setpoint.calls.load(), 1);
  const Variant nine = makeInt32(9);
  // Releases the held write, and only then can the writer thread finish. `nine` is passed by
  // pointer and so stays alive across the calls.
  for (const ResponseCallback& answer : setpoint.held()) answer(OV_OK, &nine);
  writer.join();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].result, OV_OK);
  EXPECT_TRUE(seen.waitFor(deniedAt("plant/line1/temp")));

  // However the node changes now, no value of it reaches the dashboard.
  const size_t before = seen.seen().size();
  // Five changes 60 ms apart give a subscription that still delivered about 300 ms in which to be
  // caught.
  for (int32_t v = 10; v < 15; ++v) {
    node_.set("plant/line1/temp", makeInt32(v));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  const std::vector<Notification> after = seen.seen();
  // Starts at the count taken before the changes, so the value 1 delivered while the grant was in
  // force is not held against it.
  for (size_t i = before; i < after.size(); ++i) {
    EXPECT_NE(after[i].kind, fb::NotifyKind::DataChange) << after[i].address;
  }
  // This one covers the whole run from the first notification: the secret address must not have
  // delivered a value at any time, before or after the reload.
  for (const Notification& n : after) {
    EXPECT_FALSE(n.address == "plant/secret/key" && n.kind == fb::NotifyKind::DataChange);
  }
  subscriber->unsubscribeAllSync("watch");
}

// A local peer that logs in as a broker user gets that user's rules, not
// those of its uid (the broker's owner, who may do everything).
TEST_F(BrokerWithRules, ALocalPeerThatLogsInHasItsUsersRules) {
  // `connects` is what the login should come to, and `readsSecret` what a read of plant/secret/key
  // gives afterwards. The latter is compared only in rows where the login succeeds.
  struct Case {
    std::string remote;
    OvResult connects;
    OvResult readsSecret;
  };
  const Case cases[] = {
      {"ipc://", OV_OK, OV_OK},
      {"ipc://dashboard:plant%20pass@", OV_OK, OV_PERMISSION_DENIED},
      {"ipc://dashboard:plant%20pass@?inProcess=0", OV_OK, OV_PERMISSION_DENIED},
      {"ipc://dashboard:wrong@?inProcess=0", OV_SEC_UNAUTHORIZED, OV_SEC_UNAUTHORIZED},
      {"ipc://engineer:plant%20pass@?requestTimeout=3000", OV_OK, OV_OK},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IOrvaneClient> local(system_->factory()->createClient(c.remote));
    ASSERT_NE(local, nullptr) << c.remote;
    // A failed ping is not compared by its own code; the connection status is taken instead, as it
    // holds the reason, here OV_SEC_UNAUTHORIZED for the wrong password.
    EXPECT_EQ(local->pingSync() == OV_OK ? OV_OK : local->getConnectionStatus(), c.connects) << c.remote;
    Variant value;
    const OvResult read = local->readSync("plant/secret/key", value, "");
    if (c.connects == OV_OK) {
      EXPECT_EQ(read, c.readsSecret) << c.remote;
    }
  }
  // A user without a password, a password without a user and a percent escape cut short are faults
  // in the remote itself, so no client is created at all.
  for (const char* bad : {"ipc://dashboard@", "ipc://:pw@", "ipc://dashboard:pw%4@"}) {
    EXPECT_EQ(system_->factory()->createClient(bad), nullptr) << bad;
  }
}

}  // namespace
}  // namespace orvane::test
