// Who a local peer is to the rules: a user it logs in as, from a users file
// that may be made while the broker runs, or the user its uid is mapped to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "middleware/i_orvane_provider.h"
#include "security/own_file.h"
#include "security/users_file.h"
#include "test_support.h"

namespace orvane::test {
namespace {

void writeOwnFile(const std::string& path, const std::string& text) {
  std::string error;
  ASSERT_EQ(security::replaceOwnFile(path, text, error), OV_OK) << error;
}

void addUser(const std::string& path, const std::string& name, const std::string& password) {
  security::UsersFile users;
  std::string error;
  if (security::UsersFile::load(path, users, error) != OV_OK) users = security::UsersFile();
  ASSERT_TRUE(users.setPassword(name, password));
  ASSERT_EQ(users.save(path, error), OV_OK) << error;
}

// A local broker (no TCP) that serves plant/** from a provider of its own
// uid, with rules that let alice read but not write there.
class LocalBroker : public BrokerTest {
 protected:
  void SetUp() override {
    writeOwnFile(dir_.path() + "/rules", "alice allow read plant/**\n");
    ASSERT_NO_FATAL_FAILURE(startBroker());
    makeSystem();
    node_.set("plant/temp", makeInt32(1));
    plant_.reset(system_->factory5()->createProvider("ipc://?inProcess=0"));
    ASSERT_EQ(plant_->registerNode("plant/**", &node_), OV_OK);
    ASSERT_EQ(plant_->start(), OV_OK);
  }
  void TearDown() override {
    if (plant_) plant_->stop();
  }
  std::string usersPath() const { return dir_.path() + "/users"; }

  // How a client of `remote` connects, and what its read and write give.
  struct Outcome {
    OvResult connects, reads, writes;
  };
  Outcome tryClient(const std::string& remote) {
    std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
    EXPECT_NE(client, nullptr) << remote;
    if (client == nullptr) return {OV_FAILED, OV_FAILED, OV_FAILED};
    const OvResult connects = client->pingSync() == OV_OK ? OV_OK : client->getConnectionStatus();
    if (connects != OV_OK) return {connects, connects, connects};
    Variant value = makeInt32(2);
    const OvResult reads = client->readSync("plant/temp", value, "");
    return {connects, reads, client->writeSync("plant/temp", value, "")};
  }

  ScriptedNode node_;
  std::unique_ptr<IOrvaneProvider> plant_;
};

// The users file is made after the broker started, as `orvane-broker user
// add` does on a running broker: its logins work from then on.
TEST_F(LocalBroker, AUsersFileMadeWhileTheBrokerRunsServesLocalLogins) {
  EXPECT_EQ(tryClient("ipc://alice:secret@?inProcess=0").connects, OV_SEC_UNAUTHORIZED);
  ASSERT_NO_FATAL_FAILURE(addUser(usersPath(), "alice", "secret"));
  struct Case {
    std::string remote;
    OvResult connects, reads, writes;
  };
  const Case cases[] = {
      {"ipc://alice:secret@?inProcess=0", OV_OK, OV_OK, OV_PERMISSION_DENIED},
      {"ipc://alice:secret@", OV_OK, OV_OK, OV_PERMISSION_DENIED},
      {"ipc://alice:wrong@?inProcess=0", OV_SEC_UNAUTHORIZED, OV_SEC_UNAUTHORIZED, OV_SEC_UNAUTHORIZED},
      {"ipc://bob:secret@?inProcess=0", OV_SEC_UNAUTHORIZED, OV_SEC_UNAUTHORIZED, OV_SEC_UNAUTHORIZED},
      // The broker's owner without a login may still do everything.
      {"ipc://?inProcess=0", OV_OK, OV_OK, OV_OK},
  };
  // Within a second or two of the file's change.
  EXPECT_TRUE(waitUntil([&] { return tryClient(cases[0].remote).connects == OV_OK; }, std::chrono::seconds(2)));
  for (const Case& c : cases) {
    const Outcome got = tryClient(c.remote);
    EXPECT_EQ(got.connects, c.connects) << c.remote;
    EXPECT_EQ(got.reads, c.reads) << c.remote;
    EXPECT_EQ(got.writes, c.writes) << c.remote;
  }
  // A user added later still is found at its first login.
  ASSERT_NO_FATAL_FAILURE(addUser(usersPath(), "bob", "secret"));
  EXPECT_TRUE(
      waitUntil([&] { return tryClient("ipc://bob:secret@?inProcess=0").connects == OV_OK; }, std::chrono::seconds(2)));
  EXPECT_EQ(tryClient("ipc://bob:secret@?inProcess=0").reads, OV_PERMISSION_DENIED);
}

// A broker of this uid that lets `other` in and serves nothing itself; a
// provider of `other` runs the test helper through setpriv.
class BrokerWithAnotherUid : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a user";
    if (other_.uid() == 0) GTEST_SKIP() << "useradd is not available";
  }
  void startBroker(const std::string& rules) {
    writeOwnFile(dir_.path() + "/rules", rules);
    broker::BrokerOptions options;
    options.ipcPath = dir_.path();
    options.allowedUids = {other_.uid()};
    options.log.level = broker::LogLevel::Warning;
    options.log.sink = [this](broker::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    broker_ = std::make_unique<broker::Broker>(options);
    std::string error;
    ASSERT_EQ(broker_->start(error), OV_OK) << error;
    // Only the broker's own checks stand between the other uid and the socket.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(broker_->socketPath().c_str(), 0666), 0);
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(false);
    owner_.reset(system_->factory()->createClient("ipc://?inProcess=0"));
  }
  // The helper as the other uid, registering `pattern`: "registered" or "failed CODE".
  std::unique_ptr<ChildProcess> provideAsOther(const std::string& pattern, std::string& said) {
    auto child = std::make_unique<ChildProcess>(
        "/usr/bin/setpriv",
        std::vector<std::string>{"--reuid=" + std::to_string(other_.uid()), "--regid=" + std::to_string(other_.gid()),
                                 "--clear-groups", ORVANE_HELPER_PROGRAM, dir_.path(), pattern});
    said = child->readLine();
    return child;
  }
  // What the broker's owner reads at `address`: the helper's "from PID", or the code.
  std::string ownerReads(const std::string& address) {
    Variant value;
    const OvResult result = owner_->readSync(address, value, "");
    return ovIsGood(result) ? std::string(static_cast<const char*>(value.data())) : ovResultName(result);
  }
  bool logSays(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string uid() const { return "uid:" + std::to_string(other_.uid()); }

  TemporaryUser other_;
  TempDir dir_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<broker::Broker> broker_;
  std::unique_ptr<OrvaneSystem> system_;
  std::unique_ptr<IOrvaneClient> owner_;
};

const char* const kMachineRules =
    "machine allow provide,read machines/m1/**\n"
    "visitor allow read machines/**\n";

// A uid mapped to a user provides where that user may, without a password;
// a uid mapped to no one, or to a user without the grant, may not.
TEST_F(BrokerWithAnotherUid, AMappedUidHasItsUsersRules) {
  struct Case {
    std::string label;
    std::string extraRules;  // "UID" stands for the other uid
    std::string pattern;
    std::string address;  // one it serves
    bool registers;
  };
  const Case cases[] = {
      {"mapped, its user's subtree", "UID as machine\n", "machines/m1/**", "machines/m1/speed", true},
      {"mapped, one address of it", "UID as machine\n", "machines/m1/speed", "machines/m1/speed", true},
      {"mapped, wider than its user's", "UID as machine\n", "machines/**", "machines/m3/speed", false},
      {"mapped, beside its user's", "UID as machine\n", "machines/m2/**", "machines/m2/speed", false},
      {"mapped to a user without provide", "UID as visitor\n", "machines/m1/**", "machines/m1/speed", false},
      {"not mapped, no rules of its own", "", "machines/m1/**", "machines/m1/speed", false},
      {"not mapped, rules of its own", "UID allow provide machines/m2/**\n", "machines/m2/**", "machines/m2/speed",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string extra = c.extraRules;
    if (extra.rfind("UID", 0) == 0) extra.replace(0, 3, uid());
    ASSERT_NO_FATAL_FAILURE(startBroker(kMachineRules + extra));
    std::string said;
    const std::unique_ptr<ChildProcess> provider = provideAsOther(c.pattern, said);
    if (c.registers) {
      EXPECT_EQ(said, "registered");
      EXPECT_EQ(ownerReads(c.address), "from " + std::to_string(provider->pid()));
    } else {
      EXPECT_EQ(said, "failed " + std::to_string(OV_PERMISSION_DENIED));
      EXPECT_EQ(ownerReads(c.address), "OV_INVALID_ADDRESS");
    }
    const bool mapped = extra.find(" as ") != std::string::npos;
    if (!c.registers && mapped) {
      EXPECT_TRUE(logSays("(" + uid() + ") may not provide"));
    }
    owner_.reset();
    system_.reset();
    broker_->stop();
    log_.clear();
  }
}

// Unmapping the uid takes its user's rules from the running provider: its
// registration is withdrawn.
TEST_F(BrokerWithAnotherUid, UnmappingAUidWithdrawsWhatItsUserLetItProvide) {
  ASSERT_NO_FATAL_FAILURE(startBroker(std::string(kMachineRules) + uid() + " as machine\n"));
  std::string said;
  const std::unique_ptr<ChildProcess> provider = provideAsOther("machines/m1/**", said);
  ASSERT_EQ(said, "registered");
  ASSERT_EQ(ownerReads("machines/m1/speed"), "from " + std::to_string(provider->pid()));
  writeOwnFile(dir_.path() + "/rules", kMachineRules);
  EXPECT_TRUE(
      waitUntil([&] { return ownerReads("machines/m1/speed") == "OV_INVALID_ADDRESS"; }, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace orvane::test
