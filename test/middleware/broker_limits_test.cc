// What a misbehaving peer can make the broker hold: answers it does not
// read, bodies it announces but does not send, frames it leaves unfinished.
// The broker's resident size (this process, which runs it) stays within a
// bound while such a peer runs, and a good client is still answered.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "protocol/body_reader.h"
#include "protocol/limits.h"
#include "raw_peer.h"
#include "security/users_file.h"
#include "test_support.h"
#include "transport/connector.h"
#include "transport/tcp_remote.h"

namespace orvane::test {
namespace {

using protocol::FrameHeader;
using protocol::Operation;
using std::chrono::milliseconds;

constexpr size_t kMiB = 1024 * 1024;

// AddressSanitizer keeps freed memory in quarantine and ThreadSanitizer
// shadows all of it, so resident sizes say nothing about what the broker
// holds in such builds.
// They also run many times slower, so the large-value test moves less data
// there (still more than the queue's byte bound).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
constexpr milliseconds kLongWait(kResidentSizeMeaningful ? 10000 : 60000);

// Answers reads of "small" with a small value and reads of anything else
// with one large value it keeps, without a copy per read.
class LargeValueNode final : public ReadOnlyNode {
 public:
  explicit LargeValueNode(size_t size) {
    big_.setBuffer(VariantType::ArUInt8, size);
    std::fill_n(static_cast<uint8_t*>(big_.data()), size, 0x5A);
    small_.setInt32(7);
  }
  void onRead(const std::string& address, const Variant*, const ResponseCallback& callback) override {
    ++reads;
    callback(OV_OK, address == "small" ? &small_ : &big_);
  }

  std::atomic<int> reads{0};

 private:
  Variant big_;
  Variant small_;
};

class BrokerLimits : public BrokerTest {
 protected:
  void start(const broker::BrokerOptions& options) {
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    makeSystem();
    client_.reset(system_->factory()->createClient("ipc://"));
    ASSERT_TRUE(client_->isConnected());
  }

  std::unique_ptr<IOrvaneClient> client_;
};

TEST_F(BrokerLimits, APeerThatDoesNotReadItsAnswersWaitsAloneWithinTheQueueBound) {
  const broker::BrokerOptions defaults;
  start(defaults);
  constexpr size_t kValueSize = (kResidentSizeMeaningful ? 16 : 4) * kMiB;
  constexpr int kBigReads = 40;  // 640 MiB (160 MiB) of answers if all were kept
  constexpr int kLaterReads = 10;
  LargeValueNode node(kValueSize);
  // Over the socket, as from another process: a provider of this process
  // answers inside the broker's read, so the broker would stop reading the
  // greedy peer before all its requests reached the node.
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://?inProcess=0"));
  ASSERT_EQ(provider->registerNode("**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  const size_t before = residentKiB();

  RawPeer greedy(broker_->socketPath());
  greedy.hello();
  for (int i = 1; i <= kBigReads; ++i) ASSERT_TRUE(greedy.send(frame(Operation::Read, i, addressBody("big"))));
  ASSERT_TRUE(waitUntil([&] { return node.reads == kBigReads; }, kLongWait));

  // The provider answered all of them; a good client is served meanwhile,
  // through the same provider.
  Variant value;
  ASSERT_EQ(client_->readSync("small", value, "requestTimeout=15000"), OV_OK);
  const size_t grownMiB = (residentKiB() - before) / 1024;
  const size_t boundMiB = defaults.sendQueueBytesLimit / kMiB + 2 * kValueSize / kMiB + 40;
  if (kResidentSizeMeaningful) {
    EXPECT_LT(grownMiB, boundMiB) << "the broker kept the answers nobody reads";
  }

  // Backlogged: its further requests are not even read, so not forwarded.
  const uint64_t forwarded = counters().requestsForwarded.load();
  for (int i = 1; i <= kLaterReads; ++i) {
    ASSERT_TRUE(greedy.send(frame(Operation::Read, kBigReads + i, addressBody("small"))));
  }
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(counters().requestsForwarded.load(), forwarded) << "requests of a backlogged peer were read";

  // Once it reads, every request gets its answer: a value, or a bare code
  // for the answers that did not fit the queue; none is lost.
  std::map<uint64_t, OvResult> answers;
  int fullValues = 0;
  std::vector<uint8_t> body;
  for (int i = 0; i < kBigReads + kLaterReads; ++i) {
    FrameHeader header;
    ASSERT_TRUE(greedy.receive(header, kLongWait, &body)) << "answer " << i;
    answers[header.requestId] = header.result;
    if (header.result == OV_OK && header.requestId <= kBigReads) {
      EXPECT_EQ(body.size(), protocol::kValueHeaderSize + kValueSize);
      ++fullValues;
    }
  }
  ASSERT_EQ(answers.size(), static_cast<size_t>(kBigReads + kLaterReads));
  for (const auto& [id, result] : answers) {
    if (id > static_cast<uint64_t>(kBigReads)) {
      EXPECT_EQ(result, OV_OK) << id;
    } else {
      EXPECT_TRUE(result == OV_OK || result == OV_TOO_MANY_OPERATIONS) << id;
    }
  }
  EXPECT_GE(fullValues, 1);
  EXPECT_LT(fullValues, kBigReads);
  EXPECT_EQ(counters().answersReplaced.load(), static_cast<uint64_t>(kBigReads - fullValues));
}

// Peers that each stay within their own queue's bound must not add up: past
// the broker-wide bound their answers are bare codes, and what a peer that
// went away without reading held is free again for the others.
TEST_F(BrokerLimits, AnswersNobodyReadsAreBoundedAcrossAllPeers) {
  constexpr size_t kValueSize = 4 * kMiB;
  constexpr int kPeers = 4;
  constexpr int kReadsEach = 4;  // 64 MiB of answers if all were kept
  broker::BrokerOptions options;
  options.sendQueueBytesTotalLimit = 6 * kValueSize;
  start(options);
  LargeValueNode node(kValueSize);
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://?inProcess=0"));
  ASSERT_EQ(provider->registerNode("**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);

  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int p = 0; p < kPeers; ++p) {
    peers.push_back(std::make_unique<RawPeer>(broker_->socketPath()));
    ASSERT_NO_FATAL_FAILURE(peers.back()->hello());
    for (int i = 1; i <= kReadsEach; ++i)
      ASSERT_TRUE(peers.back()->send(frame(Operation::Read, i, addressBody("big"))));
  }
  ASSERT_TRUE(waitUntil([&] { return node.reads == kPeers * kReadsEach; }, kLongWait));
  // Until the answers are queued: some of them replaced, if the bound holds
  // (the count is checked below).
  waitUntil([&] { return counters().answersReplaced.load() > 0; }, milliseconds(3000));

  // The first peer goes away with its answers unread; the others read theirs.
  peers.front().reset();
  int fullValues = 0;
  std::vector<uint8_t> body;
  for (size_t p = 1; p < peers.size(); ++p) {
    for (int i = 0; i < kReadsEach; ++i) {
      FrameHeader header;
      ASSERT_TRUE(peers[p]->receive(header, kLongWait, &body));
      ASSERT_TRUE(header.result == OV_OK || header.result == OV_TOO_MANY_OPERATIONS) << header.result;
      if (header.result == OV_OK) ++fullValues;
    }
  }
  EXPECT_LT(fullValues, 6) << "the answers of all peers together went beyond the broker-wide bound";

  // All of it is free again, that of the peer that went away too: five
  // values fit the bound at once.
  EXPECT_TRUE(waitUntil([&] { return counters().bytesQueuedForPeers.load() == 0; }, kLongWait))
      << counters().bytesQueuedForPeers.load() << " bytes still counted";
  RawPeer reader(broker_->socketPath());
  ASSERT_NO_FATAL_FAILURE(reader.hello());
  constexpr int kReaderReads = 5;
  for (int i = 1; i <= kReaderReads; ++i) ASSERT_TRUE(reader.send(frame(Operation::Read, i, addressBody("big"))));
  for (int i = 0; i < kReaderReads; ++i) {
    FrameHeader header;
    ASSERT_TRUE(reader.receive(header, kLongWait, &body));
    EXPECT_EQ(header.result, OV_OK) << "answer " << i;
    EXPECT_EQ(body.size(), protocol::kValueHeaderSize + kValueSize);
  }
}

TEST_F(BrokerLimits, AnnouncedBodiesCostOnlyWhatArrivesAndStalledFramesAreDropped) {
  broker::BrokerOptions options;
  options.frameStallTimeoutMs = 500;
  start(options);
  constexpr int kPeers = 20;  // 1.2 GiB announced
  const size_t before = residentKiB();
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>(broker_->socketPath()));
    peers.back()->hello();
    std::vector<uint8_t> start =
        frame(Operation::Write, 1, std::vector<uint8_t>(1000, 1), protocol::kProtocolVersion, 60 * kMiB);
    ASSERT_TRUE(peers.back()->send(start));
  }
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(client_->pingSync(), OV_OK);
  const size_t grownMiB = (residentKiB() - before) / 1024;
  if (kResidentSizeMeaningful) {
    EXPECT_LT(grownMiB, 64u) << "announced bodies were allocated before their bytes came";
  }

  for (auto& peer : peers) EXPECT_TRUE(peer->closedByBroker(milliseconds(3000)));
  EXPECT_EQ(counters().streamsStalled.load(), static_cast<uint64_t>(kPeers));
  EXPECT_EQ(client_->pingSync(), OV_OK);
}

// A peer that stops inside a frame is dropped once the stall timeout
// passes, whichever transport it came by, while a good client of the same
// transport is answered before and after.
TEST(BrokerStalls, APeerStallingInsideAFrameIsDroppedOverIpcAndTls) {
  struct Case {
    const char* what;
    bool tls;
  };
  for (const Case& c : {Case{"IPC", false}, Case{"TLS", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    security::UsersFile users;
    ASSERT_TRUE(users.setPassword("stall", "stall-password"));
    std::string error;
    ASSERT_EQ(users.save(dir.path() + "/users", error), OV_OK) << error;
    broker::BrokerOptions options;
    options.ipcPath = dir.path();
    options.tcpListen = "127.0.0.1:0";
    options.frameStallTimeoutMs = 300;
    broker::Broker broker(options);
    ASSERT_EQ(broker.start(error), OV_OK) << error;

    const std::string remote =
        c.tls ? "tcp://stall:stall-password@" + broker.tcpAddress() + "?fingerprint=" + broker.certificateFingerprint()
              : "ipc://";
    OrvaneSystem system(dir.path());
    system.start(false);
    std::unique_ptr<IOrvaneClient> good(system.factory()->createClient(remote));
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->getConnectionStatus(), OV_OK);

    transport::ConnectorPtr connector = std::make_shared<transport::IpcConnector>(broker.socketPath());
    transport::TcpRemote tcp;
    if (c.tls) {
      ASSERT_TRUE(transport::parseTcpRemote(remote, tcp));
      connector = transport::makeTcpConnector(tcp);
    }
    std::unique_ptr<transport::Stream> stream;
    std::string token;
    ASSERT_EQ(
        connector->connect(transport::PeerRole::Client, 1, transport::deadlineIn(milliseconds(5000)), stream, token),
        OV_OK);
    RawPeer stalled(std::move(stream));
    // A header announcing 100000 bytes of body, and 1000 of them.
    ASSERT_TRUE(
        stalled.send(frame(Operation::Write, 1, std::vector<uint8_t>(1000, 1), protocol::kProtocolVersion, 100000)));
    EXPECT_EQ(good->pingSync(), OV_OK);
    EXPECT_TRUE(stalled.closedByBroker(milliseconds(3000)));
    EXPECT_EQ(broker.counters().streamsStalled.load(), 1u);
    EXPECT_EQ(good->pingSync(), OV_OK);
  }
}

TEST_F(BrokerLimits, ASlowFrameThatKeepsComingIsNotCutOff) {
  broker::BrokerOptions options;
  options.frameStallTimeoutMs = 500;
  start(options);
  RawPeer slow(broker_->socketPath());
  slow.hello();
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putString("nobody/owns/this");
  writer.putI32(static_cast<int32_t>(VariantType::ArUInt8));
  writer.putU64(3 * kMiB);
  body.resize(body.size() + 3 * kMiB, 0x11);
  const std::vector<uint8_t> bytes = frame(Operation::Write, 77, body);
  // Six pieces 150 ms apart: 750 ms in all, never half a second silent.
  const size_t piece = bytes.size() / 6 + 1;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0) std::this_thread::sleep_for(milliseconds(150));
    const size_t n = std::min(piece, bytes.size() - at);
    ASSERT_TRUE(slow.send(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n)));
  }
  FrameHeader answer;
  ASSERT_TRUE(slow.receive(answer));
  EXPECT_EQ(answer.requestId, 77u);
  EXPECT_EQ(answer.result, OV_INVALID_ADDRESS);
  EXPECT_EQ(counters().streamsStalled.load(), 0u);
}

// An address over the limit is refused by whichever component it enters,
// and a registration that could never reach the broker is not reported as
// done.
TEST_F(BrokerLimits, AddressesOverTheLimitAreRefusedWhereverTheyEnter) {
  start({});
  const std::string longest(protocol::kMaxAddressLength, 'a');
  const std::string tooLong = longest + "b";
  ScriptedNode node;
  node.set(longest, makeInt32(1));
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(provider->start(), OV_OK);
  EXPECT_EQ(provider->registerNode(tooLong, &node), OV_LIMIT_MAX);
  EXPECT_EQ(provider->registerNode(longest, &node), OV_OK);
  Variant paths;
  ASSERT_EQ(provider->getRegisteredNodePaths(paths), OV_OK);
  EXPECT_EQ(stringsOf(paths), std::vector<std::string>{longest});
  Variant hugeType;
  ASSERT_EQ(hugeType.setBuffer(VariantType::Flatbuffers, protocol::kMaxBodySize), OV_OK);
  EXPECT_EQ(provider->registerTypeVariant("types/huge", hugeType), OV_LIMIT_MAX);

  Variant value;
  EXPECT_EQ(client_->readSync(tooLong, value, ""), OV_LIMIT_MAX);
  std::vector<BulkResult> results;
  EXPECT_EQ(client_->bulkReadSync({{"x", Variant()}, {tooLong, Variant()}}, results, ""), OV_LIMIT_MAX);

  // The broker checks for itself what a raw peer sends.
  RawPeer peer(broker_->socketPath());
  peer.hello(2);
  struct Case {
    const char* name;
    Operation op;
    std::vector<uint8_t> body;
  };
  std::vector<uint8_t> registration;
  protocol::BodyWriter(registration).putString(tooLong);
  protocol::BodyWriter(registration).putU32(0);
  const Case cases[] = {
      {"read", Operation::Read, addressBody(tooLong)},
      {"registration", Operation::RegisterNode, registration},
  };
  uint64_t id = 10;
  for (const Case& c : cases) {
    peer.send(frame(c.op, ++id, c.body));
    FrameHeader answer;
    ASSERT_TRUE(peer.receive(answer)) << c.name;
    EXPECT_EQ(answer.requestId, id) << c.name;
    EXPECT_EQ(answer.result, OV_LIMIT_MAX) << c.name;
  }
  std::vector<uint8_t> bulk;
  protocol::BodyWriter writer(bulk);
  writer.putU32(2);
  for (const std::string* address : {&tooLong, &longest}) {
    writer.putString(*address);
    writer.putI32(0);
    writer.putU64(0);
  }
  peer.send(frame(Operation::BulkRead, 20, bulk));
  FrameHeader header;
  std::vector<uint8_t> body;
  ASSERT_TRUE(peer.receive(header, milliseconds(2000), &body));
  ASSERT_EQ(header.operation, Operation::BulkResponse);
  protocol::BodyReader reader(body.data(), body.size());
  uint32_t count = 0;
  ASSERT_TRUE(reader.getU32(count));
  ASSERT_EQ(count, 2u);
  std::vector<OvResult> codes;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t code = 0;
    uint64_t timestamp = 0;
    std::string address;
    Variant entry;
    ASSERT_TRUE(reader.getI32(code) && reader.getU64(timestamp) && reader.getString(address));
    ASSERT_EQ(reader.getValue(entry), OV_OK);
    codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<OvResult>{OV_LIMIT_MAX, OV_OK}));
}

// No component builds or sends a frame over the limit: entries of a bulk
// answer that do not fit get OV_LIMIT_MAX while the others keep their
// values; a bulk request whose answer could not fit even without values is
// refused whole; a provider's value over the limit is answered with a code.
TEST_F(BrokerLimits, AnswersStayWithinOneFrame) {
  start({});
  constexpr size_t kValueSize = 4 * kMiB;
  LargeValueNode node(kValueSize);
  LargeValueNode huge(protocol::kMaxBodySize);
  std::unique_ptr<IOrvaneProvider> provider(system_->factory5()->createProvider("ipc://"));
  ASSERT_EQ(provider->registerNode("big/**", &node), OV_OK);
  ASSERT_EQ(provider->registerNode("huge", &huge), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);

  std::vector<BulkRequest> requests;
  for (int i = 0; i < 20; ++i) requests.push_back({"big/" + std::to_string(i), Variant()});
  std::vector<BulkResult> results;
  ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
  ASSERT_EQ(results.size(), requests.size());
  // 15 values of 4 MiB and their entries fit in 64 MiB, a 16th does not.
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].address, requests[i].address);
    if (i < 15) {
      EXPECT_EQ(results[i].result, OV_OK) << i;
      EXPECT_EQ(results[i].value.byteSize(), kValueSize) << i;
    } else {
      EXPECT_EQ(results[i].result, OV_LIMIT_MAX) << i;
      EXPECT_EQ(results[i].value.type(), VariantType::Unknown) << i;
    }
  }

  // 2.5 million one-letter entries: a 42 MiB request, a 72 MiB answer.
  constexpr uint32_t kEntries = 2500000;
  std::vector<uint8_t> bulk;
  protocol::BodyWriter writer(bulk);
  writer.putU32(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    writer.putString("a");
    writer.putI32(0);
    writer.putU64(0);
  }
  ASSERT_LE(bulk.size(), protocol::kMaxBodySize);
  RawPeer peer(broker_->socketPath());
  peer.hello();
  ASSERT_TRUE(peer.send(frame(Operation::BulkRead, 5, bulk), milliseconds(5000)));
  FrameHeader header;
  ASSERT_TRUE(peer.receive(header, milliseconds(5000)));
  EXPECT_LE(header.bodySize, protocol::kMaxBodySize);
  EXPECT_EQ(header.result, OV_LIMIT_MAX);
  std::vector<BulkRequest> many(kEntries, BulkRequest{"a", Variant()});
  EXPECT_EQ(client_->bulkReadSync(many, results, ""), OV_LIMIT_MAX);

  Variant value;
  EXPECT_EQ(client_->readSync("huge", value, "requestTimeout=3000"), OV_LIMIT_MAX);
  EXPECT_EQ(client_->readSync("big/0", value, ""), OV_OK);
}

}  // namespace
}  // namespace orvane::test
