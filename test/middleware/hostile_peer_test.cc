// Malformed, truncated, oversized and out-of-place frames sent to the broker
// over a raw socket. The broker drops or answers them, counts them, and
// keeps serving everyone else.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "broker/broker.h"
#include "memory_provider/memory_provider.h"
#include "middleware/orvane_system.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "raw_peer.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using protocol::FrameHeader;
using protocol::Operation;
using std::chrono::milliseconds;

class HostilePeers : public BrokerTest {
 protected:
  void SetUp() override {
    broker::BrokerOptions options;
    options.helloTimeoutMs = 300;
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
    ASSERT_TRUE(client_->isConnected());
  }

  uint64_t malformed() const { return counters().malformedFrames.load(); }

  // The ping needs just the broker; the read also takes it through an address lookup, where
  // OV_INVALID_ADDRESS is the right answer because no node is registered there.
  void expectStillServing() {
    EXPECT_EQ(client_->pingSync(), OV_OK);
    Variant value;
    EXPECT_EQ(client_->readSync("nothing/here", value, ""), OV_INVALID_ADDRESS);
  }

  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(HostilePeers, BadStreamsAreCutOffAndCounted) {
  struct Case {
    const char* name;
    bool helloFirst;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> garbage(64, 0xAB);
  // The last two arguments of frame are the version and the announced body size. kMaxBodySize + 1
  // is the first size over the limit; 0xFFFFFFF0 lies so near the top of 32 bits that adding 16 to
  // it in 32-bit arithmetic gives 0.
  const Case cases[] = {
      {"oversized announcement before hello", false, frame(Operation::Read, 1, {}, 1, protocol::kMaxBodySize + 1)},
      {"oversized announcement after hello", true, frame(Operation::Write, 2, {}, 1, 0xFFFFFFF0u)},
      {"garbage bytes", true, garbage},
      {"request before hello", false, frame(Operation::Read, 3, {0, 0, 0, 0})},
      {"frame of another version after hello", true, frame(Operation::Read, 4, {}, 9)},
  };
  for (const Case& c : cases) {
    const uint64_t before = malformed();
    RawPeer peer(broker_->socketPath());
    if (c.helloFirst) peer.hello();
    peer.send(c.bytes);
    EXPECT_TRUE(peer.closedByBroker()) << c.name;
    // More than before, not exactly one more: how many a broken stream adds is left open, unlike
    // for a malformed body.
    EXPECT_GT(malformed(), before) << c.name;
    expectStillServing();
  }
}

TEST_F(HostilePeers, MalformedBodiesAreAnsweredWithAProtocolError) {
  std::vector<uint8_t> shortAddress;
  protocol::BodyWriter(shortAddress).putU32(100);  // announces 100 bytes, has none
  std::vector<uint8_t> badValue;
  protocol::BodyWriter writer(badValue);
  writer.putString("a");
  writer.putI32(77);  // no such type
  writer.putU64(0);
  // Text must end with its NUL: without it the last character was dropped
  // (a memory node read "abc" back as "ab").
  MemoryProvider memory(*broker_, "mem/**");
  ASSERT_EQ(memory.start(), OV_OK);
  Variant kept = makeString("kept");
  ASSERT_EQ(client_->createSync("mem/hostile", kept, ""), OV_OK);
  const auto valueBody = [](VariantType type, const std::string& bytes) {
    std::vector<uint8_t> body;
    protocol::BodyWriter writer(body);
    writer.putString("mem/hostile");
    writer.putI32(static_cast<int32_t>(type));
    writer.putU64(bytes.size());
    body.insert(body.end(), bytes.begin(), bytes.end());
    return body;
  };
  std::vector<uint8_t> hugeBulk;
  protocol::BodyWriter(hugeBulk).putU32(0xFFFFFFFFu);  // four billion entries in 4 bytes
  struct Case {
    const char* name;
    Operation op;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"truncated address", Operation::Read, shortAddress},
      {"unknown value type", Operation::Write, badValue},
      {"string without its NUL", Operation::Write, valueBody(VariantType::String, "abc")},
      {"arstring without its last NUL", Operation::Write, valueBody(VariantType::ArString, std::string("ab\0cd", 5))},
      {"bulk count beyond the body", Operation::BulkRead, hugeBulk},
      {"registration without pattern", Operation::RegisterNode, {}},
      {"answer-only operation", Operation::BulkResponse, {}},
  };
  RawPeer peer(broker_->socketPath());
  peer.hello();
  uint64_t id = 10;
  for (const Case& c : cases) {
    const uint64_t before = malformed();
    peer.send(frame(c.op, ++id, c.body));
    FrameHeader answer;
    ASSERT_TRUE(peer.receive(answer)) << c.name;
    EXPECT_EQ(answer.requestId, id) << c.name;
    EXPECT_EQ(answer.result, OV_COMM_PROTOCOL_ERROR) << c.name;
    EXPECT_EQ(malformed(), before + 1) << c.name;
  }
  // The same connection still works, and the node kept nothing of the refused values.
  Variant value;
  ASSERT_EQ(client_->readSync("mem/hostile", value, ""), OV_OK);
  ASSERT_EQ(value.type(), VariantType::String);
  EXPECT_STREQ(static_cast<const char*>(value.data()), "kept");
  peer.send(frame(Operation::Ping, 99, {}));
  FrameHeader pong;
  ASSERT_TRUE(peer.receive(pong));
  EXPECT_EQ(pong.operation, Operation::Pong);
  expectStillServing();
}

TEST_F(HostilePeers, APeerThatNeverSaysHelloIsDropped) {
  const uint64_t before = malformed();
  RawPeer silent(broker_->socketPath());
  RawPeer partial(broker_->socketPath());
  partial.send(std::vector<uint8_t>(10, 0));  // part of a header, then nothing
  // Both end through the 300 ms hello timeout; the ten bytes from partial do not count as a
  // greeting.
  EXPECT_TRUE(silent.closedByBroker());
  EXPECT_TRUE(partial.closedByBroker());
  EXPECT_EQ(malformed(), before + 2);
  expectStillServing();
}

TEST_F(HostilePeers, APeerOfAnotherVersionIsRefused) {
  RawPeer peer(broker_->socketPath());
  peer.send(frame(Operation::Hello, 1, helloBody(), protocol::kProtocolVersion + 1));
  FrameHeader ack;
  ASSERT_TRUE(peer.receive(ack));
  EXPECT_EQ(ack.operation, Operation::HelloAck);
  EXPECT_EQ(ack.result, OV_VERSION_MISMATCH);
  EXPECT_EQ(ack.version, protocol::kProtocolVersion);
  EXPECT_TRUE(peer.closedByBroker());
  expectStillServing();
}

TEST_F(HostilePeers, TruncatedFramesAndVanishingPeersLeaveNoTrace) {
  // A header is longer than 10 bytes and 40 bytes of body follow, so each of these lengths ends
  // inside the frame.
  for (size_t cut : {size_t{3}, size_t{24}, size_t{30}}) {
    RawPeer peer(broker_->socketPath());
    peer.hello();
    std::vector<uint8_t> bytes = frame(Operation::Read, 5, std::vector<uint8_t>(40, 0));
    bytes.resize(cut);
    peer.send(bytes);
  }  // each peer closes mid-frame
  expectStillServing();
}

TEST_F(HostilePeers, OnlyTheAskedProviderMayAnswer) {
  ScriptedNode node;
  node.mode = ScriptedNode::Mode::Hold;
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(provider->registerNode("held", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  RawPeer forger(broker_->socketPath());
  forger.hello();
  std::thread reader([&] {
    Variant value;
    EXPECT_EQ(client_->readSync("held", value, ""), OV_OK);
    EXPECT_EQ(value.type(), VariantType::String);
  });
  ASSERT_TRUE(waitUntil([&] { return !node.held().empty(); }));
  // A forged answer to every plausible broker request id is ignored.
  std::vector<uint8_t> value;
  protocol::BodyWriter(value).putValue(makeInt32(666));
  const uint64_t before = malformed();
  for (uint64_t id = 1; id <= 8; ++id) forger.send(frame(Operation::Response, id, value));
  forger.send(frame(Operation::Ping, 100, {}));
  FrameHeader pong;
  ASSERT_TRUE(forger.receive(pong));
  EXPECT_GT(malformed(), before);
  // So is a forged batch of answers.
  std::vector<uint8_t> batch;
  protocol::BodyWriter writer(batch);
  writer.putU32(8);
  for (uint64_t id = 1; id <= 8; ++id) {
    writer.putU64(id);
    writer.putI32(OV_OK);
    writer.putValue(makeInt32(666));
  }
  const uint64_t beforeBatch = malformed();
  forger.send(frame(Operation::ResponseBatch, 0, batch));
  forger.send(frame(Operation::Ping, 101, {}));
  ASSERT_TRUE(forger.receive(pong));
  EXPECT_GT(malformed(), beforeBatch);
  Variant real = makeString("real");
  node.held()[0](OV_OK, &real);
  reader.join();
}

}  // namespace
}  // namespace orvane::test
