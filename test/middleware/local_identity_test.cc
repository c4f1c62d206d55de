// Who a local peer is to the rules: a user it logs in as, from a users file
// that may be made while the broker runs.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::test
