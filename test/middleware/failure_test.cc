// What happens when things go wrong: nodes that never answer, providers
// that go away with requests pending, a broker that restarts, answers that
// come late, twice, or after their provider is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;

// Sets up a system with its own broker, one client, one provider and two scripted nodes, then
// breaks a link between them and checks what the client's call returns. A request goes from client
// to broker to provider to node, and a node in Hold mode keeps the response callback, so a test
// can answer late, twice or not at all. Tests register nodes and start the provider themselves,
// because some need other steps first. The client's calls block, so where a test must act during
// one, a second thread makes the call or does the acting.
class Failures : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(true);
    client_.reset(system_->factory()->createClient("ipc://"));
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    node_.set("f/value", makeString("ok"));
  }

  void TearDown() override {
    // The peers go before the system whose broker they use; a test that already dropped the
    // provider leaves a null pointer here, and resetting that does nothing.
    client_.reset();
    provider_.reset();
    system_.reset();
  }

  TempDir dir_;
  std::unique_ptr<OrvaneSystem> system_;
  // Nodes first: the provider, destroyed before them, may call them until then.
  ScriptedNode node_;
  ScriptedNode slow_;
  std::unique_ptr<IOrvaneClient> client_;
  std::unique_ptr<IOrvaneProvider> provider_;
};

TEST_F(Failures, ANodeThatNeverAnswersTimesOutAfterItsTimeout) {
  ASSERT_EQ(provider_->setNodeTimeout(&node_, 150), OV_OK);  // before registerNode
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  node_.mode = ScriptedNode::Mode::Hold;
  const auto start = std::chrono::steady_clock::now();
  Variant value;
  EXPECT_EQ(client_->readSync("f/value", value, ""), OV_TIMEOUT);
  // Just the lower bound is checked: the node's 150 ms must have passed in full, and the clock was
  // read before the request went out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));

  // The late answer goes nowhere, and the connection stays in step.
  ASSERT_EQ(node_.held().size(), 1u);
  Variant late = makeString("late");
  // If this answer were matched to the next request, the read below would return "late" in place
  // of "ok".
  node_.held()[0](OV_OK, &late);
  node_.mode = ScriptedNode::Mode::Answer;
  Variant next;
  ASSERT_EQ(client_->readSync("f/value", next, ""), OV_OK);
  EXPECT_STREQ(static_cast<const char*>(next.data()), "ok");
}

TEST_F(Failures, AnAnswerAfterTheClientGaveUpIsSkipped) {
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  node_.mode = ScriptedNode::Mode::Hold;
  Variant value;
  // Here the client's own limit of 100 ms, given for this call alone, runs out; the test sets no
  // timeout for the node, whose callback is still open afterwards.
  EXPECT_EQ(client_->readSync("f/value", value, "requestTimeout=100"), OV_TIMEOUT);
  ASSERT_EQ(node_.held().size(), 1u);
  // The broker still relays the late answer; it waits in the client's socket.
  Variant stale = makeString("stale");
  node_.held()[0](OV_OK, &stale);
  EXPECT_TRUE(client_->isConnected());
  node_.mode = ScriptedNode::Mode::Answer;
  Variant fresh;
  ASSERT_EQ(client_->readSync("f/value", fresh, ""), OV_OK);
  EXPECT_STREQ(static_cast<const char*>(fresh.data()), "ok");
}

TEST_F(Failures, TimeoutsApplyPerEntryInABulk) {
  slow_.mode = ScriptedNode::Mode::Hold;
  ASSERT_EQ(provider_->setNodeTimeout(&slow_, 100), OV_OK);
  ASSERT_EQ(provider_->registerNode("slow", &slow_), OV_OK);
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  // The entries alternate between a node that holds and one that answers, and the slow address
  // comes twice, so the results must follow the order of the requests: timeout, good, timeout.
  std::vector<BulkRequest> requests(3);
  requests[0].address = "slow";
  requests[1].address = "f/value";
  requests[2].address = "slow";
  std::vector<BulkResult> results;
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].result, OV_TIMEOUT);
  EXPECT_EQ(results[1].result, OV_OK);
  EXPECT_EQ(results[2].result, OV_TIMEOUT);
}

TEST_F(Failures, PendingRequestsEndAtOnceWhenTheirProviderGoesAway) {
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  node_.mode = ScriptedNode::Mode::Hold;
  std::thread dropper([&] {
    // Waits for the node to hold the request, so that the provider is dropped while the request is
    // pending and not before it arrives.
    waitUntil([&] { return !node_.held().empty(); });
    provider_.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  Variant value;
  EXPECT_EQ(client_->readSync("f/value", value, ""), OV_COMMUNICATION_ERROR);
  dropper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
  // Its registrations went with it.
  EXPECT_EQ(client_->readSync("f/value", value, ""), OV_INVALID_ADDRESS);
}

TEST_F(Failures, ResponseCallbacksAnswerOnceAndOutliveTheirProvider) {
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  node_.mode = ScriptedNode::Mode::Hold;
  std::thread answerer([&] {
    waitUntil([&] { return !node_.held().empty(); });
    const ResponseCallback callback = node_.held()[0];
    // The two callbacks are separate objects for one request, so the mark that it has been
    // answered must be shared between copies; otherwise the OV_FAILED below would be a second
    // answer.
    const ResponseCallback copy = callback;
    Variant first = makeString("first");
    Variant second = makeString("second");
    copy(OV_OK, &first);  // from another thread than the provider's
    callback(OV_FAILED, &second);
  });
  Variant value;
  ASSERT_EQ(client_->readSync("f/value", value, ""), OV_OK);
  answerer.join();
  EXPECT_STREQ(static_cast<const char*>(value.data()), "first");

  // A callback kept past its provider's deletion does nothing.
  ASSERT_EQ(client_->readSync("f/value", value, "requestTimeout=200"), OV_TIMEOUT);
  // Two requests are held by now: index 0 was answered above, the last is the one that just timed
  // out.
  const ResponseCallback kept = node_.held().back();
  provider_.reset();
  Variant late = makeString("late");
  kept(OV_OK, &late);
  kept(OV_OK, nullptr);
}

TEST_F(Failures, AProviderRegistersAgainAfterTheBrokerRestarts) {
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  ASSERT_TRUE(system_->stop(true));
  EXPECT_TRUE(waitUntil([&] { return !provider_->isConnected(); }));
  Variant value;
  EXPECT_EQ(client_->readSync("f/value", value, ""), OV_CLIENT_NOT_CONNECTED);

  system_->start(true);
  // Neither start nor registerNode is called again: the provider reconnects by itself and still
  // has the registration made before the stop.
  EXPECT_TRUE(waitUntil([&] { return provider_->isConnected(); }));
  // The provider registers on its own thread once connected; the client
  // reconnects on its first call.
  EXPECT_TRUE(waitUntil([&] { return client_->readSync("f/value", value, "") == OV_OK; }));
  EXPECT_STREQ(static_cast<const char*>(value.data()), "ok");
  EXPECT_TRUE(client_->isConnected());
}

TEST_F(Failures, AProviderStartedBeforeItsBrokerConnectsLater) {
  system_->stop(true);
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);  // nothing listens yet
  EXPECT_FALSE(provider_->isConnected());
  system_->start(true);
  EXPECT_TRUE(waitUntil([&] { return provider_->isConnected(); }));
  Variant value;
  // Connected does not mean registered yet, so the read is repeated until the address is known.
  EXPECT_TRUE(waitUntil([&] { return client_->readSync("f/value", value, "") == OV_OK; }));
}

TEST_F(Failures, UnregisterNodeWaitsForANodeCallInProgress) {
  std::atomic<bool> inCall{false};
  std::atomic<bool> finished{false};
  class BlockingNode final : public IProviderNode {
   public:
    BlockingNode(std::atomic<bool>& in, std::atomic<bool>& done) : in_(in), done_(done) {}
    void onCreate(const std::string&, const Variant*, const ResponseCallback&) override {}
    void onRemove(const std::string&, const ResponseCallback&) override {}
    void onBrowse(const std::string&, const ResponseCallback&) override {}
    void onRead(const std::string&, const Variant*, const ResponseCallback& callback) override {
      in_ = true;
      // Leaves 200 ms in which unregisterNode runs into the call; done_ is set after the sleep, so
      // a return too early would find the flag still false.
      std::this_thread::sleep_for(milliseconds(200));
      done_ = true;
      callback(OV_OK, nullptr);
    }
    void onWrite(const std::string&, const Variant*, const ResponseCallback&) override {}
    void onMetadata(const std::string&, const ResponseCallback&) override {}

   private:
    std::atomic<bool>& in_;
    std::atomic<bool>& done_;
  } blocking(inCall, finished);
  ASSERT_EQ(provider_->registerNode("b", &blocking), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  std::thread reader([&] {
    Variant value;
    client_->readSync("b", value, "");
  });
  ASSERT_TRUE(waitUntil([&] { return inCall.load(); }));
  // The node lives on this test's stack while the provider lives until TearDown, so no call may
  // reach the node once the test has ended.
  EXPECT_EQ(provider_->unregisterNode("b"), OV_OK);
  EXPECT_TRUE(finished);  // unregisterNode returned only after the call
  reader.join();
}

// A request the node received before its unregisterNode is still its own
// to answer, over the in-process channel and over the socket alike.
TEST_F(Failures, AnAnswerGivenAfterUnregisterNodeReachesTheClient) {
  for (const char* remote : {"ipc://", "ipc://?inProcess=0"}) {
    SCOPED_TRACE(remote);
    ScriptedNode held;
    std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider(remote));
    held.mode = ScriptedNode::Mode::Hold;
    ASSERT_EQ(provider->registerNode("u/**", &held), OV_OK);
    ASSERT_EQ(provider->start(), OV_OK);
    ASSERT_TRUE(waitUntil([&] { return provider->isConnected(); }));
    // Starts as a failure and is read again after the join, which makes the reader's writes to it
    // and to value visible here.
    OvResult read = OV_FAILED;
    Variant value;
    std::thread reader([&] { read = client_->readSync("u/1", value, ""); });
    // The node must have the request before it is unregistered; a read arriving later would find
    // no node at the address.
    ASSERT_TRUE(waitUntil([&] { return held.held().size() == 1; }));
    EXPECT_EQ(provider->unregisterNode("u/**"), OV_OK);
    Variant late = makeString("late");
    held.held()[0](OV_OK, &late);
    reader.join();
    EXPECT_EQ(read, OV_OK);
    EXPECT_STREQ(static_cast<const char*>(value.data()), "late");
    provider.reset();
  }
}

TEST_F(Failures, LargeValuesTravelWhole) {
  ASSERT_EQ(provider_->registerNode("f/**", &node_), OV_OK);
  ASSERT_EQ(provider_->start(), OV_OK);
  Variant big;
  ASSERT_EQ(big.setBuffer(VariantType::ArDouble, 8 * 1000000), OV_OK);
  auto* numbers = static_cast<double*>(big.data());
  // Each element differs, for example element 3 is 1.5, so a lost, repeated or shifted piece shows
  // up in the comparison.
  for (size_t i = 0; i < 1000000; ++i) numbers[i] = static_cast<double>(i) * 0.5;
  Variant sent = big;  // writeSync leaves the answer in its argument
  ASSERT_EQ(client_->writeSync("f/big", sent, ""), OV_OK);
  Variant back;
  ASSERT_EQ(client_->readSync("f/big", back, ""), OV_OK);
  ASSERT_EQ(back.type(), VariantType::ArDouble);
  ASSERT_EQ(back.byteSize(), big.byteSize());
  EXPECT_EQ(std::memcmp(back.data(), big.data(), big.byteSize()), 0);

  Variant tooBig;
  // 65 MiB is 68,157,440 bytes, more than a write may carry; the call ends with OV_LIMIT_MAX, and
  // the ping shows that the client still works after the refusal.
  ASSERT_EQ(tooBig.setBuffer(VariantType::Raw, 65ull * 1024 * 1024), OV_OK);
  EXPECT_EQ(client_->writeSync("f/big", tooBig, ""), OV_LIMIT_MAX);
  EXPECT_EQ(client_->pingSync(), OV_OK);
}

}  // namespace
}  // namespace orvane::test
