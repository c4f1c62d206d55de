// Broker, provider and client in three processes: orvane-broker, the test
// provider program and this test.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;

// Starts the broker program as a child for each test and connects a client from this process;
// tests that need a provider start the helper program as a third process. The children report
// progress as printed lines, and the tests wait for those lines before they go on, so no step
// relies on a fixed sleep. Signals and exit codes then show how each side copes when another one
// ends.
class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<ChildProcess>(ORVANE_BROKER_PROGRAM,
                                             std::vector<std::string>{"--ipc", dir_.path(), "--memory", "demo/**",
                                                                      "--node-timeout", "3000"});
    // The client is expected to be connected as soon as it is created, so the broker must be
    // listening first.
    ASSERT_TRUE(broker_->waitForLine("orvane-broker listening on " + dir_.path() + "/broker.sock"));
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(false);
    client_.reset(system_->factory()->createClient("ipc://"));
    ASSERT_TRUE(client_->isConnected());
  }

  void TearDown() override {
    client_.reset();
    system_.reset();
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> broker_;
  std::unique_ptr<OrvaneSystem> system_;
  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(CrossProcess, AProviderProcessServesAClientThroughTheBrokerProcess) {
  ChildProcess provider(ORVANE_HELPER_PROGRAM, {dir_.path(), "remote/**"});
  ASSERT_TRUE(provider.waitForLine("registered"));
  Variant value;
  ASSERT_EQ(client_->readSync("remote/x", value, ""), OV_OK);
  // The value names the process id of the helper, which proves that the answer was produced there.
  EXPECT_EQ(std::string(static_cast<const char*>(value.data())), "from " + std::to_string(provider.pid()));

  // The broker's memory provider answers beside it.
  Variant created = makeInt32(3);
  EXPECT_EQ(client_->createSync("demo/n", created, ""), OV_OK);
  Variant top;
  ASSERT_EQ(client_->browseSync("", top, ""), OV_OK);
  EXPECT_EQ(stringsOf(top), (std::vector<std::string>{"demo", "remote"}));
}

TEST_F(CrossProcess, AKilledProviderEndsItsPendingRequestAtOnce) {
  ChildProcess provider(ORVANE_HELPER_PROGRAM, {dir_.path(), "remote/**", "hold"});
  ASSERT_TRUE(provider.waitForLine("registered"));
  // The read below blocks this thread, so the kill has to come from another one. It waits for
  // "holding", so that the provider does not die before it has the request.
  std::thread killer([&] {
    provider.waitForLine("holding");
    provider.signal(SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  Variant value;
  // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
  // std::thread and terminate the whole test program.
  EXPECT_EQ(client_->readSync("remote/x", value, ""), OV_COMMUNICATION_ERROR);
  // Well before the node timeout of 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
  killer.join();
  // The pending request ended with a communication error; a new one finds no owner, because the
  // registration went with the provider's connection.
  EXPECT_EQ(client_->readSync("remote/x", value, ""), OV_INVALID_ADDRESS);
}

TEST_F(CrossProcess, TheBrokerProgramStopsCleanlyOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    // A directory of its own, since the fixture's broker occupies dir_.
    TempDir dir;
    ChildProcess broker(ORVANE_BROKER_PROGRAM, {"--ipc", dir.path()});
    ASSERT_TRUE(broker.waitForLine("orvane-broker listening on "));
    broker.signal(signal);
    EXPECT_EQ(broker.wait(), 0) << signal;
  }
  // The same again for a broker that has a client connected, which must notice the loss.
  broker_->signal(SIGTERM);
  EXPECT_EQ(broker_->wait(), 0);
  EXPECT_TRUE(waitUntil([&] { return !client_->isConnected(); }));
}

TEST_F(CrossProcess, TheBrokerProgramRefusesBadCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // Status 2 stands for a command line that cannot be used, 1 for a valid one whose broker fails
  // to start.
  const Case cases[] = {
      {{"--bogus"}, 2},
      {{"--ipc"}, 2},
      {{"--node-timeout", "soon"}, 2},
      {{"--ipc", dir_.path()}, 1},  // the endpoint is taken
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    ChildProcess broker(ORVANE_BROKER_PROGRAM, c.arguments);
    EXPECT_EQ(broker.wait(), c.status) << c.arguments[0];
  }
}

}  // namespace
}  // namespace orvane::test
