// The pipelined client against the embedded broker of a system and a
// native provider: answers matched by id whatever their order, a forgotten
// request's answer dropped, and every request in flight answered once
// when the connection is lost; with its reader thread, and read by an
// owner that watches its descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "middleware/i_pipelined_client.h"
#include "middleware/orvane_system.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// What the sink received, by request id, with a wait for a count.
class Answers {
 public:
  // The lambda keeps a bare pointer to this object, so an Answers must outlive the client that was
  // given its sink. Both places that make a client declare the Answers first.
  AnswerSink sink() {
    return [this](PipelinedAnswer&& answer) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted apart from the map because emplace keeps the first answer for an id and ignores a
      // second. A request answered twice shows as a count above the number of ids, which the tests
      // of "once" rely on.
      ++count_;
      byId_.emplace(answer.requestId, std::move(answer));
      arrived_.notify_all();
    };
  }
  bool waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return count_ >= count; });
  }
  // Takes the lock because a client with its own reader thread may be adding an answer at the same
  // moment.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Only once the sink has stopped (waitFor, or the client closed).
  const PipelinedAnswer& of(uint64_t id) { return byId_.at(id); }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  size_t count_ = 0;
  std::map<uint64_t, PipelinedAnswer> byId_;
};

// A value of another type records a failure without stopping the test, and normally gives -1, a
// number none of the tests expects.
int32_t int32Of(const Variant& value) {
  int32_t out = -1;
  EXPECT_EQ(value.getInt32(out), OV_OK);
  return out;
}

// Polls every millisecond, since the node offers no signal when a request reaches it. Running out
// of the ten seconds gives false and no failure of its own, so callers wrap the call in
// ASSERT_TRUE.
bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class PipelinedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    ASSERT_EQ(system_->start(true), OV_OK);
    provider_.reset(system_->factory5()->createProvider("ipc://"));
    ASSERT_NE(provider_, nullptr);
    node_.set("plant/a", makeInt32(1));
    node_.set("plant/b", makeInt32(2));
    ASSERT_EQ(provider_->registerNode("plant/**", &node_), OV_OK);
    ASSERT_EQ(provider_->start(), OV_OK);
    // The final false asks for a client that reads on its own thread; the test of an owner that
    // reads passes true and calls readAvailable() itself.
    client_.reset(system_->pipelineFactory()->createPipelinedClient("ipc://", answers_.sink(), false));
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(client_->isConnected());
  }

  // Clients and provider go before the system whose factories made them. Tests that have already
  // reset provider_ are fine here, as resetting an empty pointer does nothing.
  void TearDown() override {
    client_.reset();
    provider_.reset();
    system_.reset();
  }

  uint64_t send(PipelinedOperation op, const std::string& address, const Variant* value = nullptr) {
    uint64_t id = 0;
    EXPECT_EQ(client_->send(op, address, value, id), OV_OK);
    return id;
  }

  // Members are destroyed in reverse order, so this order is a rule: the directory outlives the
  // system, node_ outlives the provider that holds its address, and answers_ outlives the client
  // that calls its sink.
  TempDir dir_;
  std::unique_ptr<OrvaneSystem> system_;
  ScriptedNode node_;
  std::unique_ptr<IOrvaneProvider> provider_;
  Answers answers_;
  std::unique_ptr<IPipelinedClient> client_;
};

TEST_F(PipelinedClient, AnswersGivenInReverseOrderReachTheirOwnRequests) {
  node_.mode = ScriptedNode::Mode::Hold;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(send(PipelinedOperation::Read, "plant/a"));
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 5; }));
  // held[i] is taken to belong to ids[i], as requests reach the node in the order they were sent.
  // The loop then answers from the back: held[4] goes first with 104, which must still arrive
  // under ids[4].
  const std::vector<ResponseCallback> held = node_.held();
  for (int i = 4; i >= 0; --i) {
    const Variant value = makeInt32(100 + i);
    held[i](OV_OK, &value);
  }
  ASSERT_TRUE(answers_.waitFor(5));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(answers_.of(ids[i]).result, OV_OK);
    EXPECT_EQ(int32Of(answers_.of(ids[i]).value), 100 + i) << "request " << i;
  }
}

TEST_F(PipelinedClient, EachOperationGetsItsAnswer) {
  const Variant written = makeInt32(9);
  const uint64_t write = send(PipelinedOperation::Write, "plant/a", &written);
  // Sent without waiting for the write, yet expected to give 9 and not the 1 set in SetUp:
  // requests of one client to one node must keep their order.
  const uint64_t read = send(PipelinedOperation::Read, "plant/a");
  const uint64_t unowned = send(PipelinedOperation::Read, "nowhere/x");
  const uint64_t ping = send(PipelinedOperation::Ping, "");
  uint64_t bulk = 0;
  ASSERT_EQ(client_->sendBulk(PipelinedOperation::BulkRead, {{"plant/b", {}}, {"nowhere/y", {}}}, bulk), OV_OK);
  // Five answers for five requests: the bulk read counts once, its two entries travelling inside
  // the one answer with a result each.
  ASSERT_TRUE(answers_.waitFor(5));
  EXPECT_EQ(answers_.of(write).result, OV_OK);
  EXPECT_EQ(int32Of(answers_.of(read).value), 9);
  EXPECT_EQ(answers_.of(unowned).result, OV_INVALID_ADDRESS);
  EXPECT_EQ(answers_.of(ping).result, OV_OK);
  const PipelinedAnswer& entries = answers_.of(bulk);
  ASSERT_EQ(entries.bulk.size(), 2u);
  EXPECT_EQ(int32Of(entries.bulk[0].value), 2);
  EXPECT_EQ(entries.bulk[1].result, OV_INVALID_ADDRESS);
}

TEST_F(PipelinedClient, AForgottenRequestsAnswerIsDropped) {
  node_.mode = ScriptedNode::Mode::Hold;
  const uint64_t forgotten = send(PipelinedOperation::Read, "plant/a");
  const uint64_t kept = send(PipelinedOperation::Read, "plant/b");
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 2; }));
  client_->forget(forgotten);
  const Variant value = makeInt32(5);
  for (const ResponseCallback& callback : node_.held()) callback(OV_OK, &value);
  ASSERT_TRUE(answers_.waitFor(1));
  // waitFor(1) returns at the first answer. The pause gives a wrongly delivered second one time to
  // show in the count, and close() then ends the sink so that of() may be read without the lock.
  std::this_thread::sleep_for(50ms);
  client_->close();
  EXPECT_EQ(answers_.count(), 1u);
  EXPECT_EQ(int32Of(answers_.of(kept).value), 5);
}

TEST_F(PipelinedClient, ALostConnectionAnswersEveryRequestInFlightOnce) {
  node_.mode = ScriptedNode::Mode::Hold;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(send(PipelinedOperation::Read, "plant/a"));
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 10; }));
  // No held callback is ever called in this test, so all ten answers have to come from the loss
  // itself and not from the node.
  provider_.reset();
  ASSERT_TRUE(system_->stop(true));
  ASSERT_TRUE(answers_.waitFor(10));
  std::this_thread::sleep_for(50ms);
  client_->close();
  EXPECT_EQ(answers_.count(), 10u);
  for (uint64_t id : ids) EXPECT_EQ(answers_.of(id).result, OV_COMMUNICATION_ERROR);
  EXPECT_FALSE(client_->isConnected());
}

// Waits for the descriptor to turn readable, as an event loop would.
bool readable(int fd) {
  // A timeout gives 0 and an error -1, both false. A hang-up also makes poll return 1, though only
  // POLLIN was asked for, so a lost connection wakes the owner too.
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 10000) == 1;
}

TEST_F(PipelinedClient, AnOwnerThatReadsGetsTheAnswersOnItsOwnThread) {
  Answers answers;
  std::unique_ptr<IPipelinedClient> owned(
      system_->pipelineFactory()->createPipelinedClient("ipc://", answers.sink(), true));
  ASSERT_NE(owned, nullptr);
  const int fd = owned->readableDescriptor();
  ASSERT_GE(fd, 0);
  node_.mode = ScriptedNode::Mode::Hold;
  uint64_t first = 0;
  uint64_t second = 0;
  ASSERT_EQ(owned->send(PipelinedOperation::Read, "plant/a", nullptr, first), OV_OK);
  ASSERT_EQ(owned->send(PipelinedOperation::Read, "plant/b", nullptr, second), OV_OK);
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 2; }));
  const std::vector<ResponseCallback> held = node_.held();
  const Variant b = makeInt32(20);
  const Variant a = makeInt32(10);
  held[1](OV_OK, &b);
  held[0](OV_OK, &a);
  // Nothing is read behind the owner's back.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(answers.count(), 0u);
  // One read may deliver one answer or both, so the loop goes by the count and not by the number
  // of reads.
  while (answers.count() < 2) {
    ASSERT_TRUE(readable(fd));
    ASSERT_TRUE(owned->readAvailable());
  }
  EXPECT_EQ(int32Of(answers.of(first).value), 10);
  EXPECT_EQ(int32Of(answers.of(second).value), 20);

  // The end of the connection: the request in flight is answered by the
  // read that finds it, and the next send connects again.
  uint64_t lost = 0;
  ASSERT_EQ(owned->send(PipelinedOperation::Read, "plant/a", nullptr, lost), OV_OK);
  // Three, because the node's list still contains the two callbacks already answered above.
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 3; }));
  provider_.reset();
  ASSERT_TRUE(system_->stop(true));
  ASSERT_TRUE(readable(fd));
  while (owned->readAvailable()) ASSERT_TRUE(readable(fd));
  EXPECT_EQ(answers.count(), 3u);
  EXPECT_EQ(answers.of(lost).result, OV_COMMUNICATION_ERROR);
  EXPECT_EQ(owned->readableDescriptor(), -1);
  owned->disconnect();
  ASSERT_EQ(system_->start(true), OV_OK);
  uint64_t again = 0;
  ASSERT_EQ(owned->send(PipelinedOperation::Ping, "", nullptr, again), OV_OK);
  // The descriptor is asked for again, as the send opened a new connection and fd belonged to the
  // lost one.
  ASSERT_TRUE(readable(owned->readableDescriptor()));
  while (answers.count() < 4) ASSERT_TRUE(owned->readAvailable());
  EXPECT_EQ(answers.of(again).result, OV_OK);
}

TEST_F(PipelinedClient, RefusesWhatNoFrameCouldCarry) {
  uint64_t id = 0;
  EXPECT_EQ(client_->send(PipelinedOperation::Read, std::string(70000, 'a'), nullptr, id), OV_LIMIT_MAX);
  // The refusal comes from the call itself: no id is handed out, so there is no answer to wait
  // for.
  EXPECT_EQ(id, 0u);
}

}  // namespace
}  // namespace orvane::test
