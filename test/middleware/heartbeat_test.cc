// Heartbeats against a broker that accepts, greets and then falls silent:
// the connection is declared lost within ping + idle, and closing never
// waits on the silent peer for long.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "client/broker_client.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "provider/broker_provider.h"
#include "test_support.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Answers every Hello with a HelloAck and then reads and ignores everything.
class SilentBroker {
 public:
  explicit SilentBroker(const std::string& path) : path_(path) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 16), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentBroker() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }
  int greeted() const { return greeted_; }

 private:
  void serve() {
    while (!stopping_) {
      const int peer = ::accept(listener_.get(), nullptr, nullptr);
      if (peer < 0) return;
      peers_.emplace_back(peer);
      uint8_t header[protocol::kHeaderSize];
      if (::recv(peer, header, sizeof header, MSG_WAITALL) != sizeof header) continue;
      std::vector<uint8_t> body(protocol::decodeHeader(header).bodySize);
      if (!body.empty()) ::recv(peer, body.data(), body.size(), MSG_WAITALL);
      std::vector<uint8_t> token;
      protocol::BodyWriter(token).putString("00000000000000000000000000000000");
      protocol::FrameHeader ack;
      ack.operation = protocol::Operation::HelloAck;
      ack.bodySize = static_cast<uint32_t>(token.size());
      protocol::encodeHeader(ack, header);
      ::send(peer, header, sizeof header, MSG_NOSIGNAL);
      ::send(peer, token.data(), token.size(), MSG_NOSIGNAL);
      ++greeted_;
    }
  }

  std::string path_;
  transport::OwnedFd listener_;
  std::vector<transport::OwnedFd> peers_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> greeted_{0};
  std::thread thread_;
};

TEST(Heartbeat, AClientNoticesASilentBroker) {
  TempDir dir;
  SilentBroker broker(dir.path() + "/broker.sock");
  client::ClientSettings settings;
  settings.pingMs = 50;
  settings.idleMs = 100;
  settings.requestTimeoutMs = 300;
  auto client = std::make_unique<client::BrokerClient>(dir.path() + "/broker.sock", settings);
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(client->getAuthToken(), "00000000000000000000000000000000");
  EXPECT_TRUE(waitUntil([&] { return !client->isConnected(); }, milliseconds(2000)));
  // A request to a silent broker ends with the request timeout.
  Variant value;
  EXPECT_EQ(client->readSync("a", value, ""), OV_TIMEOUT);
  const auto start = Clock::now();
  client.reset();
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

TEST(Heartbeat, AProviderNoticesASilentBrokerAndStopsInBoundedTime) {
  TempDir dir;
  SilentBroker broker(dir.path() + "/broker.sock");
  ScriptedNode node;
  provider::ProviderSettings settings;
  settings.pingMs = 50;
  settings.idleMs = 100;
  settings.answerWaitMs = 1000;
  settings.reconnectMs = 50;
  auto provider = std::make_unique<provider::BrokerProvider>(dir.path() + "/broker.sock", settings);
  ASSERT_EQ(provider->start(), OV_OK);
  EXPECT_TRUE(provider->isConnected());
  // The connection is lost while we wait for a verdict: the node stays
  // recorded, to be registered on the next connection.
  EXPECT_EQ(provider->registerNode("n", &node), OV_OK);
  Variant paths;
  ASSERT_EQ(provider->getRegisteredNodePaths(paths), OV_OK);
  EXPECT_EQ(stringsOf(paths), std::vector<std::string>{"n"});
  // It keeps reconnecting (and the silent broker keeps greeting).
  const int greeted = broker.greeted();
  EXPECT_TRUE(waitUntil([&] { return broker.greeted() > greeted; }, std::chrono::milliseconds(3000)));
  const auto start = Clock::now();
  provider.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(Heartbeat, ARegistrationWithoutVerdictIsNotKept) {
  TempDir dir;
  SilentBroker broker(dir.path() + "/broker.sock");
  ScriptedNode node;
  provider::ProviderSettings settings;
  settings.pingMs = 0;  // no heartbeats: the connection looks fine
  settings.answerWaitMs = 100;
  provider::BrokerProvider provider(dir.path() + "/broker.sock", settings);
  ASSERT_EQ(provider.start(), OV_OK);
  EXPECT_EQ(provider.registerNode("n", &node), OV_TIMEOUT);
  Variant paths;
  ASSERT_EQ(provider.getRegisteredNodePaths(paths), OV_OK);
  EXPECT_TRUE(stringsOf(paths).empty());
  EXPECT_TRUE(provider.isConnected());
}

}  // namespace
}  // namespace orvane::test
