// Nodes attached to the broker of their own process: called directly on
// the broker's thread, they must still behave as a provider over a socket
// does when they answer later, twice, never, or after they were detached.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

// The node is called by the broker: TearDown ends the broker before the
// fixture's members go.
class LocalNodeTest : public BrokerTest {
 protected:
  void SetUp() override {
    broker::BrokerOptions options;
    options.defaultNodeTimeoutMs = 300;
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    ASSERT_EQ(broker_->attachNode("local/**", node_, attachment_), OV_OK);
    node_.set("local/a", makeInt32(1));
    node_.set("local/b", makeInt32(2));
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
  }

  void TearDown() override {
    client_.reset();
    system_.reset();
    attachment_.reset();
    broker_.reset();
  }

  // Answers every held request from another thread, each with `value`.
  void answerHeldLater(int32_t value) {
    ASSERT_TRUE(waitUntil([&] { return !node_.held().empty(); }));
    std::thread([callbacks = node_.held(), value] {
      const Variant answer = makeInt32(value);
      for (const ResponseCallback& callback : callbacks) callback(OV_OK, &answer);
    }).detach();
  }

  ScriptedNode node_;
  std::unique_ptr<broker::LocalAttachment> attachment_;
  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(LocalNodeTest, AnswersGivenLaterFromAnotherThreadReachTheClient) {
  node_.mode = ScriptedNode::Mode::Hold;
  std::thread answering([&] { answerHeldLater(7); });
  Variant value;
  EXPECT_EQ(client_->readSync("local/a", value, ""), OV_OK);
  answering.join();
  int32_t number = 0;
  EXPECT_EQ(value.getInt32(number), OV_OK);
  EXPECT_EQ(number, 7);
}

// In one bulk request, entries answered inside the call and entries
// answered later each land in their own place.
TEST_F(LocalNodeTest, ABulkMixesAnswersAtOnceAndLater) {
  std::vector<BulkRequest> requests(3);
  requests[0].address = "local/a";
  requests[1].address = "local/held";
  requests[2].address = "local/b";
  std::thread answering([&] {
    ASSERT_TRUE(waitUntil([&] { return node_.calls.load() >= 1; }));
    answerHeldLater(9);
  });
  // Only the second request is held: the node switches mode inside its call.
  struct Switch final : IProviderNode {
    ScriptedNode& inner;
    explicit Switch(ScriptedNode& node) : inner(node) {}
    void onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) override {
      inner.mode = address == "local/held" ? ScriptedNode::Mode::Hold : ScriptedNode::Mode::Answer;
      inner.onRead(address, data, callback);
    }
    void onCreate(const std::string& a, const Variant* d, const ResponseCallback& c) override {
      inner.onCreate(a, d, c);
    }
    void onRemove(const std::string& a, const ResponseCallback& c) override { inner.onRemove(a, c); }
    void onBrowse(const std::string& a, const ResponseCallback& c) override { inner.onBrowse(a, c); }
    void onWrite(const std::string& a, const Variant* d, const ResponseCallback& c) override { inner.onWrite(a, d, c); }
    void onMetadata(const std::string& a, const ResponseCallback& c) override { inner.onMetadata(a, c); }
  } switching(node_);
  attachment_.reset();
  ASSERT_EQ(broker_->attachNode("local/**", switching, attachment_), OV_OK);

  std::vector<BulkResult> results;
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  answering.join();
  attachment_.reset();  // before `switching` goes
  ASSERT_EQ(results.size(), 3u);
  int32_t numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].address, requests[i].address);
    EXPECT_EQ(results[i].result, OV_OK) << i;
    results[i].value.getInt32(numbers[i]);
  }
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 9);
  EXPECT_EQ(numbers[2], 2);
}

TEST_F(LocalNodeTest, ARequestNeverAnsweredTimesOutAndALateOrSecondAnswerIsIgnored) {
  node_.mode = ScriptedNode::Mode::Hold;
  Variant value;
  EXPECT_EQ(client_->readSync("local/a", value, ""), OV_TIMEOUT);
  ASSERT_EQ(node_.held().size(), 1u);
  const Variant late = makeInt32(5);
  node_.held()[0](OV_OK, &late);
  node_.held()[0](OV_OK, &late);

  node_.mode = ScriptedNode::Mode::Answer;
  EXPECT_EQ(client_->readSync("local/b", value, ""), OV_OK);
  int32_t number = 0;
  EXPECT_EQ(value.getInt32(number), OV_OK);
  EXPECT_EQ(number, 2);
}

// A node detached with a request open is a provider that went away; its
// callback, used afterwards, does nothing, also once the broker is gone.
TEST_F(LocalNodeTest, DetachingAnswersWhatIsOpenAndOutlivesTheBroker) {
  node_.mode = ScriptedNode::Mode::Hold;
  std::thread detaching([&] {
    ASSERT_TRUE(waitUntil([&] { return !node_.held().empty(); }));
    attachment_.reset();
  });
  Variant value;
  EXPECT_EQ(client_->readSync("local/a", value, ""), OV_COMMUNICATION_ERROR);
  detaching.join();
  EXPECT_EQ(client_->readSync("local/a", value, ""), OV_INVALID_ADDRESS);
  const int callsAfterDetach = node_.calls.load();

  client_.reset();
  system_.reset();
  broker_.reset();
  const Variant late = makeInt32(5);
  node_.held()[0](OV_OK, &late);
  EXPECT_EQ(node_.calls.load(), callsAfterDetach);
}

TEST_F(LocalNodeTest, AttachingIsRefusedForAnOwnedPatternAndOnAStoppedBroker) {
  ScriptedNode other;
  std::unique_ptr<broker::LocalAttachment> second;
  EXPECT_EQ(broker_->attachNode("local/**", other, second), OV_ALREADY_EXISTS);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(broker_->attachNode("not a/**/pattern", other, second), OV_INVALID_ADDRESS);
  client_.reset();
  broker_->stop();
  EXPECT_EQ(broker_->attachNode("other/**", other, second), OV_NOT_INITIALIZED);
  attachment_.reset();  // after the broker stopped: nothing left to detach
}

}  // namespace
}  // namespace orvane::test
