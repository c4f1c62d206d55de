// The in-process channel between a broker and the clients and providers of
// its own process: the channel's two ends on their own (order, readiness,
// closing, bounds), and the broker reached through it instead of its
// socket, through losses, stops and a broker that comes back in another
// process or in this one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "broker/broker.h"
#include "client/broker_client.h"
#include "middleware/orvane_system.h"
#include "provider/broker_provider.h"
#include "schemas/subscription_properties_generated.h"
#include "test_support.h"
#include "transport/in_process_endpoint.h"
#include "transport/in_process_stream.h"
#include "transport/io_thread.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using transport::InProcessPair;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

Variant subscriptionProperties() {
  namespace fb = orvane::schemas;
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fb::Property>> list;
  list.push_back(fb::CreateProperty(builder, fb::PropertyValue::SamplingInterval,
                                    fb::CreateSamplingInterval(builder, 20).Union()));
  const auto id = builder.CreateString("s");
  const auto properties = builder.CreateVector(list);
  builder.Finish(fb::CreateSubscriptionProperties(builder, id, 10, 0, properties, 0));
  Variant value;
  value.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return value;
}

transport::Deadline soon() { return transport::deadlineIn(milliseconds(50)); }
transport::Deadline later() { return transport::deadlineIn(milliseconds(5000)); }

OvResult writeText(transport::Stream& stream, std::string text, transport::Deadline deadline) {
  iovec piece{text.data(), text.size()};
  return stream.writeAll(&piece, 1, deadline);
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io_.start();
    pair_ = transport::makeInProcessPair(io_.context().get_executor());
  }
  void TearDown() override {
    onLoop([&] { pair_.broker.reset(); });
    io_.stop();
  }

  // Runs `work` on the broker's loop and waits for it.
  template <typename Work>
  void onLoop(Work work) {
    std::promise<void> done;
    asio::post(io_.context(), [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Starts a read of the broker end; the future gets what it read, or the error.
  std::future<std::string> brokerRead() {
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = result->get_future();
    onLoop([&] {
      pair_.broker->asyncReadSome(asio::buffer(buffer_), [this, result](const std::error_code& error, size_t count) {
        result->set_value(error ? "error: " + error.message() : std::string(buffer_, count));
      });
    });
    return future;
  }

  // Writes from the broker end; the flag is set when the write completes.
  void brokerWrite(const std::string& text, std::shared_ptr<std::atomic<bool>> done = nullptr) {
    auto bytes = std::make_shared<std::string>(text);
    onLoop([&] {
      pair_.broker->asyncWrite({asio::buffer(*bytes)}, [bytes, done](const std::error_code&, size_t) {
        if (done != nullptr) *done = true;
      });
    });
  }

  std::string peerRead(size_t size) {
    std::string text(size, '\0');
    size_t got = 0;
    if (pair_.peer->readSome(text.data(), size, size, later(), got) != OV_OK) return "error";
    return text;
  }

  transport::IoThread io_;
  InProcessPair pair_;
  char buffer_[64];
};

TEST_F(ChannelTest, BytesTravelInOrderAndTheDescriptorIsReadableWhileSomeWait) {
  const int fd = pair_.peer->fd();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readable(fd));
  brokerWrite("hello ");
  brokerWrite("peer");
  EXPECT_TRUE(readable(fd));
  char got[16];
  size_t count = 0;
  ASSERT_EQ(pair_.peer->readAvailable(got, sizeof got, count), OV_OK);
  EXPECT_EQ(std::string(got, count), "hello peer");
  EXPECT_EQ(pair_.peer->readAvailable(got, sizeof got, count), OV_WOULD_BLOCK);
  EXPECT_FALSE(readable(fd));

  // The other way: a read waiting on the broker end gets the next write,
  // pieces and all; a write with no read waiting is kept for the next one.
  std::future<std::string> first = brokerRead();
  std::string a = "frame ";
  std::string b = "one";
  iovec pieces[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
  ASSERT_EQ(pair_.peer->writeAll(pieces, 2, later()), OV_OK);
  EXPECT_EQ(first.get(), "frame one");
  ASSERT_EQ(writeText(*pair_.peer, "two", later()), OV_OK);
  EXPECT_EQ(brokerRead().get(), "two");
}

TEST_F(ChannelTest, AClosedPeerEndIsTheEndOfTheStreamForTheBroker) {
  struct Case {
    const char* name;
    void (*close)(InProcessPair&);
  };
  const Case cases[] = {
      {"close", [](InProcessPair& pair) { pair.peer->close(); }},
      {"shutdown", [](InProcessPair& pair) { pair.peer->shutdown(); }},
      {"destroy", [](InProcessPair& pair) { pair.peer.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onLoop([&] { pair_.broker.reset(); });
    pair_ = transport::makeInProcessPair(io_.context().get_executor());
    ASSERT_EQ(writeText(*pair_.peer, "last", later()), OV_OK);
    std::future<std::string> waiting = brokerRead();
    EXPECT_EQ(waiting.get(), "last");  // what was written before the close still arrives
    waiting = brokerRead();
    c.close(pair_);
    EXPECT_EQ(waiting.get(), "error: " + asio::error::make_error_code(asio::error::eof).message());
    auto done = std::make_shared<std::atomic<bool>>(false);
    brokerWrite("nobody reads this", done);
    EXPECT_TRUE(waitUntil([&] { return done->load(); }));
  }
}

TEST_F(ChannelTest, AClosedBrokerEndIsTheEndOfTheStreamForThePeer) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "close");
    onLoop([&] { pair_.broker.reset(); });
    pair_ = transport::makeInProcessPair(io_.context().get_executor());
    const int fd = pair_.peer->fd();
    brokerWrite("left");
    onLoop([&] {
      if (destroy) {
        pair_.broker.reset();
      } else {
        pair_.broker->close();
      }
    });
    EXPECT_TRUE(readable(fd));
    EXPECT_TRUE(pair_.peer->peerClosed());
    EXPECT_EQ(peerRead(4), "left");
    char got[8];
    size_t count = 0;
    EXPECT_EQ(pair_.peer->readAvailable(got, sizeof got, count), OV_COMMUNICATION_ERROR);
    EXPECT_EQ(pair_.peer->readSome(got, 1, sizeof got, later(), count), OV_COMMUNICATION_ERROR);
    EXPECT_EQ(writeText(*pair_.peer, "x", later()), OV_COMMUNICATION_ERROR);
    EXPECT_TRUE(readable(fd));  // a watcher wakes up to find the end
  }
}

TEST_F(ChannelTest, EachDirectionHoldsItsCapacityAndThenWaitsForTheReader) {
  const std::string full(transport::kInProcessCapacity, 'p');
  ASSERT_EQ(writeText(*pair_.peer, full, later()), OV_OK);
  // The broker is not reading: the next write waits until its deadline.
  EXPECT_EQ(writeText(*pair_.peer, "more", soon()), OV_TIMEOUT);
  std::future<std::string> read = brokerRead();
  EXPECT_EQ(read.get(), std::string(sizeof buffer_, 'p'));
  EXPECT_EQ(writeText(*pair_.peer, "more", later()), OV_OK);

  // The broker end: a write into a full direction completes only once the
  // peer has taken enough.
  auto first = std::make_shared<std::atomic<bool>>(false);
  auto second = std::make_shared<std::atomic<bool>>(false);
  brokerWrite(std::string(transport::kInProcessCapacity, 'b'), first);
  brokerWrite("tail", second);
  onLoop([] {});  // completions are posted: after this turn the first has run
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  std::string drained(transport::kInProcessCapacity, '\0');
  size_t got = 0;
  ASSERT_EQ(pair_.peer->readSome(drained.data(), 1, 4096, later(), got), OV_OK);
  EXPECT_TRUE(waitUntil([&] { return second->load(); }));
}

// A broker of this process and clients and providers that reach it as
// "ipc://" from a system of their own, as a worker thread's would.
class InProcessBrokerTest : public BrokerTest {
 protected:
  void SetUp() override {
    startBroker();
    makeSystem();
    node_.set("n/value", makeString("ok"));
  }

  void TearDown() override {
    client_.reset();
    provider_.reset();
    system_.reset();
    broker_.reset();
  }

  void connect(const std::string& remote) {
    client_.reset(system_->factory()->createClient(remote));
    provider_.reset(system_->factory5()->createProvider(remote));
    ASSERT_NE(client_, nullptr);
    ASSERT_NE(provider_, nullptr);
    ASSERT_EQ(provider_->registerNode("n/**", &node_), OV_OK);
    ASSERT_EQ(provider_->start(), OV_OK);
  }

  ScriptedNode node_;
  std::unique_ptr<IOrvaneClient> client_;
  std::unique_ptr<IOrvaneProvider> provider_;
};

TEST_F(InProcessBrokerTest, IpcPeersOfThisProcessUseTheChannelUnlessToldToUseTheSocket) {
  struct Case {
    const char* remote;
    bool inProcess;
  };
  for (const Case& c : {Case{"ipc://", true}, Case{"ipc://?inProcess=1&requestTimeout=5000", true},
                        Case{"ipc://?inProcess=0", false}}) {
    SCOPED_TRACE(c.remote);
    TearDown();
    SetUp();
    connect(c.remote);
    Variant value;
    ASSERT_EQ(client_->readSync("n/value", value, ""), OV_OK);
    EXPECT_STREQ(static_cast<const char*>(value.data()), "ok");
    std::vector<BulkRequest> requests(2);
    requests[0].address = "n/value";
    requests[1].address = "n/other";
    std::vector<BulkResult> results;
    ASSERT_EQ(client_->bulkReadSync(requests, results, ""), OV_OK);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].result, OV_OK);
    // The subscription channel is a connection too.
    std::atomic<bool> notified{false};
    ASSERT_EQ(client_->createSubscriptionSync(
                  subscriptionProperties(),
                  [&](OvResult code, const std::vector<NotifyItem>& items) {
                    notified = notified || (ovIsGood(code) && !items.empty());
                  },
                  ""),
              OV_OK);
    ASSERT_EQ(client_->subscribeSync("s", "n/value"), OV_OK);
    EXPECT_TRUE(waitUntil([&] { return notified.load(); }));
    EXPECT_EQ(client_->unsubscribeAllSync("s"), OV_OK);
    const broker::BrokerCounters& counters = broker_->counters();
    EXPECT_EQ(counters.connectionsAccepted.load(), 3u);
    EXPECT_EQ(counters.inProcessPeersAccepted.load(), c.inProcess ? 3u : 0u);
    // The single read ran in the broker's thread, no frame to the provider
    // and back; the bulk entries and the samples travel on the channel.
    EXPECT_EQ(counters.inProcessProviderCalls.load(), c.inProcess ? 1u : 0u);
    EXPECT_EQ(counters.localNodeCalls.load(), 0u);
  }
}

// A node that works its own provider from inside a call on the broker's
// thread: registers another node (the verdict comes from that very thread,
// so nothing may wait for it), unregisters itself, or stops the provider.
class ReentrantNode final : public ReadOnlyNode {
 public:
  enum class Act { RegisterOther, UnregisterSelf, StopProvider };
  ReentrantNode(IOrvaneProvider*& provider, IProviderNode& other) : provider_(provider), other_(other) {}
  std::atomic<Act> act{Act::RegisterOther};

  void onRead(const std::string&, const Variant*, const ResponseCallback& callback) override {
    OvResult result = OV_OK;
    switch (act.load()) {
      case Act::RegisterOther:
        result = provider_->registerNode("other/**", &other_);
        break;
      case Act::UnregisterSelf:
        result = provider_->unregisterNode("self/**");
        break;
      case Act::StopProvider:
        result = provider_->stop();
        break;
    }
    callback(result, nullptr);
  }

 private:
  IOrvaneProvider*& provider_;
  IProviderNode& other_;
};

TEST_F(InProcessBrokerTest, ANodeWorksItsProviderFromInsideACallEitherWay) {
  struct Case {
    const char* remote;
    // What the client gets for the call in which the node stops its
    // provider: the answer given in the call, called directly; over the
    // socket the answer finds the connection gone.
    OvResult answerAfterStop;
  };
  for (const Case& c : {Case{"ipc://", OV_OK}, Case{"ipc://?inProcess=0", OV_COMMUNICATION_ERROR}}) {
    const char* remote = c.remote;
    SCOPED_TRACE(remote);
    TearDown();
    SetUp();
    node_.set("other/x", makeString("ok"));
    IOrvaneProvider* raw = nullptr;
    ReentrantNode self(raw, node_);
    client_.reset(system_->factory()->createClient(remote));
    provider_.reset(system_->factory5()->createProvider(remote));
    raw = provider_.get();
    ASSERT_EQ(provider_->registerNode("self/**", &self), OV_OK);
    ASSERT_EQ(provider_->start(), OV_OK);
    // The answer is the verdict the node got; the default request timeout
    // of the client is far beyond any wait for a verdict.
    Variant value;
    ASSERT_EQ(client_->readSync("self/a", value, ""), OV_OK);
    // A registration from inside a call does not wait for its verdict, so
    // the broker may hear of it just after the answer.
    ASSERT_TRUE(waitUntil([&] { return client_->readSync("other/x", value, "") == OV_OK; }));
    EXPECT_STREQ(static_cast<const char*>(value.data()), "ok");
    Variant paths;
    ASSERT_EQ(provider_->getRejectedNodePaths(paths), OV_OK);
    EXPECT_TRUE(stringsOf(paths).empty());

    self.act = ReentrantNode::Act::UnregisterSelf;
    EXPECT_EQ(client_->readSync("self/a", value, ""), OV_OK);
    EXPECT_TRUE(waitUntil([&] { return client_->readSync("self/a", value, "") == OV_INVALID_ADDRESS; }));

    ASSERT_EQ(provider_->registerNode("self/**", &self), OV_OK);
    self.act = ReentrantNode::Act::StopProvider;
    EXPECT_EQ(client_->readSync("self/a", value, ""), c.answerAfterStop);
    EXPECT_TRUE(waitUntil([&] { return !provider_->isConnected(); }));
    EXPECT_TRUE(waitUntil([&] { return client_->readSync("other/x", value, "") == OV_INVALID_ADDRESS; }));
    // Started again, it serves everything it kept.
    ASSERT_EQ(provider_->start(), OV_OK);
    self.act = ReentrantNode::Act::RegisterOther;
    EXPECT_TRUE(waitUntil([&] { return client_->readSync("other/x", value, "") == OV_OK; }));
    provider_.reset();
  }
}

TEST_F(InProcessBrokerTest, NodeTimeoutsAndLateAnswersHoldForDirectCalls) {
  connect("ipc://");
  node_.mode = ScriptedNode::Mode::Hold;
  ASSERT_EQ(provider_->setNodeTimeout(&node_, 50), OV_OK);
  Variant value;
  EXPECT_TRUE(waitUntil([&] { return client_->readSync("n/value", value, "") == OV_TIMEOUT; }));
  // The answer that comes after the timeout goes nowhere, and only once.
  for (const ResponseCallback& late : node_.held()) {
    late(OV_OK, nullptr);
    late(OV_OK, nullptr);
  }
  node_.mode = ScriptedNode::Mode::Answer;
  ASSERT_EQ(client_->readSync("n/value", value, ""), OV_OK);
  EXPECT_STREQ(static_cast<const char*>(value.data()), "ok");
  EXPECT_GE(broker_->counters().requestsTimedOut.load(), 1u);
  EXPECT_EQ(broker_->counters().requestsForwarded.load(), 0u);
}

TEST_F(InProcessBrokerTest, AForkedChildDoesNotTakeTheChannelOfABrokerWhoseThreadsItLacks) {
  const std::string socketPath = dir_.path() + "/broker.sock";
  ASSERT_NE(transport::findInProcessBroker(socketPath), nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(transport::findInProcessBroker(socketPath) == nullptr ? 0 : 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InProcessBrokerTest, AProviderThatGoesAwayAnswersEveryPendingRequestOnce) {
  connect("ipc://");
  node_.mode = ScriptedNode::Mode::Hold;
  std::vector<std::thread> readers;
  std::atomic<int> lost{0};
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      // Each reader has a client of its own: one caller at a time per client.
      std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient("ipc://"));
      Variant value;
      if (client->readSync("n/value", value, "") == OV_COMMUNICATION_ERROR) ++lost;
    });
  }
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 3; }));
  provider_.reset();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(lost.load(), 3);
  Variant value;
  EXPECT_EQ(client_->readSync("n/value", value, ""), OV_INVALID_ADDRESS);  // its registrations went with it
}

TEST_F(InProcessBrokerTest, AStoppedBrokerIsADisconnectAndTheNextBrokerIsReachedItsOwnWay) {
  connect("ipc://");
  ASSERT_TRUE(provider_->isConnected());
  const auto reconnecting = milliseconds(20000);  // the back-off grows to 5 s between attempts
  broker_->stop();
  EXPECT_TRUE(waitUntil([&] { return !provider_->isConnected(); }));
  Variant value;
  EXPECT_EQ(client_->readSync("n/value", value, ""), OV_CLIENT_NOT_CONNECTED);

  {
    // A broker in another process takes the endpoint: the peers reconnect over its socket.
    ChildProcess other(ORVANE_BROKER_PROGRAM, {"--ipc", dir_.path()});
    ASSERT_TRUE(other.waitForLine("orvane-broker listening on "));
    EXPECT_TRUE(waitUntil([&] { return provider_->isConnected(); }, reconnecting));
    EXPECT_TRUE(waitUntil([&] { return client_->readSync("n/value", value, "") == OV_OK; }));
    EXPECT_STREQ(static_cast<const char*>(value.data()), "ok");
  }
  EXPECT_TRUE(waitUntil([&] { return !provider_->isConnected(); }));

  // A broker of this process again: the channel once more.
  startBroker();
  EXPECT_TRUE(waitUntil([&] { return provider_->isConnected(); }, reconnecting));
  EXPECT_TRUE(waitUntil([&] { return client_->readSync("n/value", value, "") == OV_OK; }));
  EXPECT_EQ(broker_->counters().inProcessPeersAccepted.load(), broker_->counters().connectionsAccepted.load());
  EXPECT_EQ(broker_->counters().connectionsAccepted.load(), 2u);
  // And its nodes are called directly again.
  EXPECT_GE(broker_->counters().inProcessProviderCalls.load(), 1u);
  EXPECT_EQ(broker_->counters().requestsForwarded.load(), 0u);
}

TEST_F(InProcessBrokerTest, AnAnswerHeldOverABrokerStopGoesNowhere) {
  connect("ipc://");
  node_.mode = ScriptedNode::Mode::Hold;
  std::thread reader([&] {
    Variant value;
    const OvResult result = client_->readSync("n/value", value, "");
    EXPECT_TRUE(result == OV_CLIENT_NOT_CONNECTED || result == OV_COMMUNICATION_ERROR) << ovResultName(result);
  });
  ASSERT_TRUE(waitUntil([&] { return node_.held().size() == 1; }));
  broker_->stop();
  reader.join();
  for (const ResponseCallback& late : node_.held()) late(OV_OK, nullptr);
  // A broker of this process again: the node is served, directly.
  node_.mode = ScriptedNode::Mode::Answer;
  startBroker();
  Variant value;
  EXPECT_TRUE(waitUntil([&] { return client_->readSync("n/value", value, "") == OV_OK; }, milliseconds(20000)));
  EXPECT_GE(broker_->counters().inProcessProviderCalls.load(), 1u);
}

}  // namespace
}  // namespace orvane::test
