// Synchronous waits that spin before they sleep, end to end: whatever the
// budget of the remote string (off, shorter than any round trip, the
// default), over the socket and the in-process channel, registrations made
// in a row and reads give the same results, and an answer that comes long
// after the budget still reaches its caller.
#include "transport/spin_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

// spinUs=1 makes nearly every answer come after the spin, so the wait
// falls back to sleeping.
const char* const kRemotes[] = {"ipc://?spinUs=0&inProcess=0",
                                "ipc://?spinUs=1&inProcess=0",
                                "ipc://?inProcess=0",
                                "ipc://?spinUs=0",
                                "ipc://?spinUs=1",
                                "ipc://"};

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class SpinWait : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    ASSERT_EQ(system_->start(true), OV_OK);
  }

  std::unique_ptr<IOrvaneProvider> startedProvider(const char* remote) {
    std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider(remote));
    EXPECT_NE(provider, nullptr) << remote;
    if (provider == nullptr) return provider;
    EXPECT_EQ(provider->start(), OV_OK);
    EXPECT_TRUE(provider->isConnected());
    return provider;
  }

  std::string readString(IOrvaneClient& client, const std::string& address) {
    Variant value;
    EXPECT_EQ(client.readSync(address, value, ""), OV_OK) << address;
    return value.type() == VariantType::String ? static_cast<const char*>(value.data()) : "";
  }

  TempDir dir_;
  std::unique_ptr<OrvaneSystem> system_;
};

TEST_F(SpinWait, RegistrationsInARowSettleAlikeWithEveryBudget) {
  constexpr int kNodes = 300;
  constexpr int kTakenEvery = 7;  // each such address is another provider's already
  ScriptedNode theirs;
  auto holder = startedProvider("ipc://");
  for (int i = 0; i < kNodes; i += kTakenEvery) {
    ASSERT_EQ(holder->registerNode("row/n" + std::to_string(i), &theirs), OV_OK);
  }
  for (const char* remote : kRemotes) {
    SCOPED_TRACE(remote);
    ScriptedNode mine;
    auto provider = startedProvider(remote);
    std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
    ASSERT_NE(client, nullptr);
    std::vector<std::string> expectRejected;
    std::vector<std::string> expectRegistered;
    for (int i = 0; i < kNodes; ++i) {
      const std::string address = "row/n" + std::to_string(i);
      mine.set(address, makeString(address));
      const bool taken = i % kTakenEvery == 0;
      ASSERT_EQ(provider->registerNode(address, &mine), taken ? OV_ALREADY_EXISTS : OV_OK) << address;
      (taken ? expectRejected : expectRegistered).push_back(address);
    }
    Variant rejected;
    ASSERT_EQ(provider->getRejectedNodePaths(rejected), OV_OK);
    EXPECT_EQ(sorted(stringsOf(rejected)), sorted(expectRejected));
    Variant registered;
    ASSERT_EQ(provider->getRegisteredNodePaths(registered), OV_OK);
    EXPECT_EQ(sorted(stringsOf(registered)), sorted(expectRegistered));
    for (const std::string& address : expectRegistered) EXPECT_EQ(readString(*client, address), address);
    EXPECT_EQ(mine.calls, static_cast<int>(expectRegistered.size()));
    // Unregistered in a row as well, the addresses are free again.
    for (const std::string& address : expectRegistered) ASSERT_EQ(provider->unregisterNode(address), OV_OK);
    Variant value;
    EXPECT_EQ(client->readSync(expectRegistered.front(), value, ""), OV_INVALID_ADDRESS);
  }
}

TEST_F(SpinWait, AnAnswerThatComesLongAfterTheBudgetStillReachesItsCaller) {
  ScriptedNode slow;
  slow.set("late/value", makeString("late"));
  ScriptedNode quick;
  quick.set("soon/value", makeString("soon"));
  auto provider = startedProvider("ipc://");
  ASSERT_EQ(provider->registerNode("late/value", &slow), OV_OK);
  ASSERT_EQ(provider->registerNode("soon/value", &quick), OV_OK);
  for (const char* remote : kRemotes) {
    SCOPED_TRACE(remote);
    std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
    ASSERT_NE(client, nullptr);
    // Slow answers, then quick ones, then slow again: whether the client
    // spins changes with them, what it reads does not.
    for (const bool late : {true, true, true, false, false, false, false, false, false, false, false, true}) {
      if (!late) {
        EXPECT_EQ(readString(*client, "soon/value"), "soon");
        continue;
      }
      slow.mode = ScriptedNode::Mode::Hold;
      const size_t heldBefore = slow.held().size();
      std::thread answerer([&] {
        ASSERT_TRUE(waitUntil([&] { return slow.held().size() > heldBefore; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const Variant answer = makeString("late");
        slow.held().back()(OV_OK, &answer);
      });
      EXPECT_EQ(readString(*client, "late/value"), "late");
      answerer.join();
      slow.mode = ScriptedNode::Mode::Answer;
    }
  }
}

TEST_F(SpinWait, TheRemoteStringTakesABudgetFromZeroTo10000Us) {
  struct Case {
    std::string options;
    bool accepted;
  };
  const Case cases[] = {{"spinUs=0", true},
                        {"spinUs=50", true},
                        {"spinUs=10000", true},
                        {"spinUs=10001", false},
                        {"spinUs=", false},
                        {"spinUs=-1", false},
                        {"spinUs=fast", false},
                        {"spinUs=5x", false},
                        {"requestTimeout=500&spinUs=20", true},
                        {"spinUs=20&inProcess=0", true}};
  const std::string fingerprint(64, 'a');
  for (const Case& c : cases) {
    for (const std::string& remote :
         {"ipc://?" + c.options, "tcp://user:pass@127.0.0.1:1?fingerprint=" + fingerprint + "&" + c.options}) {
      if (remote.rfind("tcp://", 0) == 0 && c.options.find("inProcess") != std::string::npos) continue;
      SCOPED_TRACE(remote);
      std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
      EXPECT_EQ(client != nullptr, c.accepted);
      std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider(remote));
      EXPECT_EQ(provider != nullptr, c.accepted);
    }
  }
}

// Waits without spinning that follow the events of `steps` on a fresh
// policy of a 50 µs budget: 'h' a spin that saw its answer (10 µs), 'm' a
// spin that missed it (120 µs), 'd' one that lost its CPU; each step is
// taken at the next wait that spins.
size_t pausedAfter(const std::string& steps) {
  using std::chrono::microseconds;
  transport::SpinPolicy policy(50);
  for (const char step : steps) {
    // Quick answers while paused, as when spinning would have paid.
    for (int i = 0; i < 5000 && policy.budgetUs() == 0; ++i) policy.waited(microseconds(10), false);
    if (policy.budgetUs() == 0) return SIZE_MAX;
    policy.waited(microseconds(step == 'm' ? 120 : 10), step == 'd');
  }
  size_t paused = 0;
  while (policy.budgetUs() == 0 && paused < 5000) {
    policy.waited(std::chrono::microseconds(10), false);
    ++paused;
  }
  return paused;
}

// A spin that misses its answer pauses the spinning, twice as long for each
// miss in a row, up to the pause after a lost CPU; a spin that sees its
// answer starts the doubling afresh.
TEST(SpinPolicy, MissedAnswersPauseTheSpinningLongerEachTimeInARow) {
  struct Case {
    std::string steps;
    size_t paused;
  };
  const Case cases[] = {{"h", 0},     {"m", 16},     {"mm", 32},           {"mmm", 64},
                        {"mmmh", 0},  {"mmmhm", 16}, {"mmmmmmmmmm", 1000}, {"d", 1000},
                        {"md", 1000}, {"dm", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    EXPECT_EQ(pausedAfter(c.steps), c.paused);
  }
}

}  // namespace
}  // namespace orvane::test
