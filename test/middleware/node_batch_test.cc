// The entries of a bulk request travel to each provider as one NodeBatch
// frame, and its answers come back in ResponseBatch frames or one by one:
// the exact frames, seen by a provider written by hand, and the outcome
// through a real provider whose node answers some requests at once and
// others later from another thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "protocol/body_reader.h"
#include "raw_peer.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;

constexpr uint32_t kNodeTimeoutMs = 300;

class NodeBatchTest : public BrokerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startBroker());
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
  }

  static std::vector<BulkRequest> requestsFor(const std::vector<std::string>& addresses) {
    std::vector<BulkRequest> requests(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) requests[i].address = addresses[i];
    return requests;
  }

  std::unique_ptr<IOrvaneClient> client_;
};

// A provider by hand: registers raw/** and reads what the broker sends it.
class RawProvider {
 public:
  struct Request {
    Operation op;
    uint64_t id;
    std::string address;
  };

  explicit RawProvider(const std::string& socketPath) : peer_(socketPath) {
    peer_.hello(2);
    std::vector<uint8_t> body;
    BodyWriter writer(body);
    writer.putString("raw/**");
    writer.putU32(kNodeTimeoutMs);
    peer_.send(frame(Operation::RegisterNode, 7, body));
    FrameHeader answer;
    EXPECT_TRUE(peer_.receive(answer));
    EXPECT_EQ(answer.result, OV_OK);
  }

  // The next frame, which must be a NodeBatch; its requests in order.
  std::vector<Request> receiveBatch() {
    FrameHeader header;
    std::vector<uint8_t> body;
    EXPECT_TRUE(peer_.receive(header, &body));
    EXPECT_EQ(header.operation, Operation::NodeBatch);
    BodyReader reader(body.data(), body.size());
    uint32_t count = 0;
    EXPECT_TRUE(reader.getU32(count));
    std::vector<Request> requests(count);
    for (Request& request : requests) {
      uint32_t op = 0;
      protocol::ValueView value;
      EXPECT_TRUE(reader.getU32(op) && reader.getU64(request.id) && reader.getString(request.address) &&
                  reader.getValueView(value));
      request.op = static_cast<Operation>(op);
    }
    EXPECT_TRUE(reader.atEnd());
    return requests;
  }

  static void putAnswer(BodyWriter& writer, uint64_t id, int32_t value) {
    writer.putU64(id);
    writer.putI32(OV_OK);
    writer.putValue(makeInt32(value));
  }

  RawPeer& peer() { return peer_; }

 private:
  RawPeer peer_;
};

TEST_F(NodeBatchTest, ABulkReachesItsProviderAsOneFrameAndTakesAnswersInAnyGrouping) {
  RawProvider provider(broker_->socketPath());
  const auto requests = requestsFor({"raw/a", "raw/b", "raw/c", "elsewhere"});
  std::vector<BulkResult> results;
  std::thread reading([&] { EXPECT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK); });

  const std::vector<RawProvider::Request> batch = provider.receiveBatch();
  ASSERT_EQ(batch.size(), 3u);  // the unowned address is answered by the broker
  for (size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(batch[i].op, Operation::Read);
    EXPECT_EQ(batch[i].address, requests[i].address);
  }
  // Two answers in one batch, out of order, and one on its own.
  std::vector<uint8_t> answers;
  BodyWriter writer(answers);
  writer.putU32(2);
  RawProvider::putAnswer(writer, batch[2].id, 12);
  RawProvider::putAnswer(writer, batch[0].id, 10);
  provider.peer().send(frame(Operation::ResponseBatch, 0, answers));
  std::vector<uint8_t> single;
  BodyWriter(single).putValue(makeInt32(11));
  provider.peer().send(frame(Operation::Response, batch[1].id, single));
  reading.join();

  ASSERT_EQ(results.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    int32_t number = 0;
    EXPECT_EQ(results[i].result, OV_OK) << i;
    EXPECT_EQ(results[i].value.getInt32(number), OV_OK);
    EXPECT_EQ(number, 10 + i);
  }
  EXPECT_EQ(results[3].result, OV_INVALID_ADDRESS);
}

TEST_F(NodeBatchTest, ABrokenBatchOfAnswersKeepsWhatCameBeforeTheBreak) {
  RawProvider provider(broker_->socketPath());
  const auto requests = requestsFor({"raw/a", "raw/b"});
  std::vector<BulkResult> results;
  std::thread reading([&] { EXPECT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK); });
  const std::vector<RawProvider::Request> batch = provider.receiveBatch();
  ASSERT_EQ(batch.size(), 2u);
  const uint64_t before = broker_->counters().malformedFrames.load();
  std::vector<uint8_t> answers;
  BodyWriter writer(answers);
  writer.putU32(2);
  RawProvider::putAnswer(writer, batch[0].id, 1);
  writer.putU64(batch[1].id);  // and nothing more of the second answer
  provider.peer().send(frame(Operation::ResponseBatch, 0, answers));
  reading.join();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].result, OV_OK);
  EXPECT_EQ(results[1].result, OV_TIMEOUT);
  EXPECT_GT(broker_->counters().malformedFrames.load(), before);
}

// Holds the requests for addresses that end in "later"; answers the others
// inside the call with the number at the end of the address.
class SomeLater final : public ReadOnlyNode {
 public:
  void onRead(const std::string& address, const Variant*, const ResponseCallback& callback) override {
    if (address.size() >= 5 && address.compare(address.size() - 5, 5, "later") == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(callback);
      return;
    }
    const Variant answer = makeInt32(std::stoi(address.substr(address.rfind('/') + 1)));
    callback(OV_OK, &answer);
  }

  size_t heldCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
  }
  // Answers every held request from this thread, the i-th with 100 + i.
  void answerHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < held_.size(); ++i) {
      const Variant answer = makeInt32(static_cast<int32_t>(100 + i));
      held_[i](OV_OK, &answer);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<ResponseCallback> held_;
};

TEST_F(NodeBatchTest, AProviderAnswersABatchAtOnceAndLaterFromAnotherThread) {
  SomeLater node;
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(provider->registerNode("n/**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  // Enough entries that the later answers cannot all be sent in one write.
  std::vector<std::string> addresses;
  for (int i = 0; i < 400; ++i)
    addresses.push_back(i % 4 == 1 ? "n/" + std::to_string(i) + "/later" : "n/" + std::to_string(i));
  const auto requests = requestsFor(addresses);
  std::vector<BulkResult> results;
  std::thread answering([&] {
    ASSERT_TRUE(waitUntil([&] { return node.heldCount() == 100; }));
    node.answerHeld();
  });
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  answering.join();
  ASSERT_EQ(results.size(), requests.size());
  int later = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    int32_t number = -1;
    ASSERT_EQ(results[i].result, OV_OK) << i;
    ASSERT_EQ(results[i].value.getInt32(number), OV_OK);
    EXPECT_EQ(number, i % 4 == 1 ? 100 + later++ : static_cast<int32_t>(i)) << i;
  }
  EXPECT_EQ(broker_->counters().requestsForwarded.load(), requests.size());
  provider->stop();
}

}  // namespace
}  // namespace orvane::test
