// What peers that have not logged in can make the broker hold: the size of
// the frames they may send before their hello is accepted, over IPC and TLS;
// how many TCP connections may wait for their login, in all and from one
// address, which of them go first, and the descriptors kept for local peers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "raw_peer.h"
#include "security/certificate.h"
#include "security/users_file.h"
#include "test_support.h"
#include "transport/handshake.h"
#include "transport/tls_context.h"
#include "transport/tls_stream.h"

namespace orvane::test {
namespace {

using protocol::FrameHeader;
using protocol::Operation;
using std::chrono::milliseconds;

constexpr size_t kMiB = 1024 * 1024;

class FrontDoor : public BrokerTest {
 protected:
  void start(broker::BrokerOptions options = {}) {
    security::UsersFile users;
    ASSERT_TRUE(users.setPassword("door", "door-password"));
    std::string error;
    ASSERT_EQ(users.save(dir_.path() + "/users", error), OV_OK) << error;
    options.tcpListen = "127.0.0.1:0";
    ASSERT_NO_FATAL_FAILURE(startBroker(options));
    security::Fingerprint fingerprint;
    ASSERT_TRUE(security::parseFingerprint(broker_->certificateFingerprint(), fingerprint));
    transport::TlsTrust trust;
    trust.fingerprint = fingerprint;
    tls_ = transport::makeClientContext(trust, error);
    ASSERT_NE(tls_, nullptr) << error;
  }

  uint16_t port() const {
    const std::string& address = broker_->tcpAddress();
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }

  // A TCP socket from `source` (an address of 127.0.0.0/8) to the broker;
  // -1 when it cannot connect.
  int tcpFrom(const std::string& source) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connectFrom(fd, source)) return fd;
    ::close(fd);
    return -1;
  }

  bool connectFrom(int fd, const std::string& source) const {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
           ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }

  // A peer that has said nothing yet: over IPC, or over TLS from `source`
  // with its handshake done. Null when the broker did not take it.
  std::unique_ptr<RawPeer> silentPeer(bool tls, const std::string& source = "127.0.0.1") const {
    if (!tls) return std::make_unique<RawPeer>(broker_->socketPath());
    const int fd = tcpFrom(source);
    if (fd < 0) return nullptr;
    std::unique_ptr<transport::TlsStream> stream;
    if (transport::TlsStream::connect(transport::SocketStream(fd), tls_, "127.0.0.1", false,
                                      transport::deadlineIn(milliseconds(5000)), stream) != OV_OK) {
      return nullptr;
    }
    return std::make_unique<RawPeer>(std::move(stream));
  }

  transport::TlsContextPtr tls_;
};

// True when the broker has closed `fd`; false while it is open and silent.
bool closedByBroker(int fd) {
  uint8_t byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

// The hello of a client that logs in as `user`.
std::vector<uint8_t> loginHello(const std::string& user, const std::string& password) {
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putU32(1);
  writer.putU32(transport::kHelloHasCredentials);
  writer.putU64(0);
  writer.putString(user);
  writer.putString(password);
  return frame(Operation::Hello, 1, body);
}

// A hello within the limit is read and answered (this one is malformed);
// one announcing more drops the connection before its body is read, so
// that no peer can make the broker hold a large body before it logs in.
TEST_F(FrontDoor, BeforeItsHelloAPeerMaySendOnlyASmallFrame) {
  broker::BrokerOptions options;
  ASSERT_NO_FATAL_FAILURE(start(options));
  struct Case {
    const char* what;
    uint32_t announced;
    size_t sent;
    bool answered;
  };
  const uint32_t limit = static_cast<uint32_t>(options.helloFrameLimit);
  const Case cases[] = {
      {"at the limit", limit, limit, true},
      {"one byte over", limit + 1, limit + 1, false},
      {"60 MiB announced, 1 MiB sent", 60 * kMiB, 1 * kMiB, false},
  };
  for (const bool tls : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tls ? "TLS, " : "IPC, ") + c.what);
      const uint64_t malformed = counters().malformedFrames.load();
      std::unique_ptr<RawPeer> peer = silentPeer(tls);
      ASSERT_NE(peer, nullptr);
      // The broker may close while the rest of the body is still on its way.
      peer->send(frame(Operation::Hello, 9, std::vector<uint8_t>(c.sent, 0), protocol::kProtocolVersion, c.announced));
      FrameHeader answer;
      const bool heard = peer->receive(answer, milliseconds(3000));
      EXPECT_EQ(heard, c.answered);
      if (heard) {
        EXPECT_EQ(answer.operation, Operation::HelloAck);
        EXPECT_EQ(answer.result, OV_COMM_PROTOCOL_ERROR);
      }
      EXPECT_TRUE(waitUntil([&] { return counters().malformedFrames.load() == malformed + 1; }, milliseconds(2000)))
          << "the broker still waits for the body";
    }
  }
}

// Silent TCP connections, as many as an attacker likes: the broker keeps a
// bounded number, in all and from one address, dropping the oldest first;
// a peer that has logged in no longer counts.
TEST_F(FrontDoor, PendingTcpConnectionsAreBoundedAndTheOldestGoFirst) {
  struct Case {
    const char* what;
    size_t total;
    size_t perAddress;
    std::vector<const char*> sources;  // in the order they connect
    std::vector<size_t> dropped;       // indexes into sources
  };
  const char* a = "127.0.0.2";
  const char* b = "127.0.0.3";
  const Case cases[] = {
      {"from one address", 100, 4, {a, a, b, a, a, a, a, b, b}, {0, 1}},
      {"in all", 6, 100, {a, b, a, b, a, b, a, b}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    broker::BrokerOptions options;
    options.maxPendingTcpConnections = c.total;
    options.maxPendingTcpConnectionsPerAddress = c.perAddress;
    ASSERT_NO_FATAL_FAILURE(start(options));
    makeSystem();
    // A logged-in client first: it is no longer pending, so never dropped.
    const std::string remote = "tcp://door:door-password@127.0.0.1:" + std::to_string(port()) +
                               "?fingerprint=" + broker_->certificateFingerprint();
    std::unique_ptr<IOrvaneClient> client(system_->factory()->createClient(remote));
    ASSERT_EQ(client->pingSync(), OV_OK);

    Sockets silent;
    for (const char* source : c.sources) {
      silent.fds.push_back(tcpFrom(source));
      ASSERT_GE(silent.fds.back(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return counters().pendingTcpDropped.load() == c.dropped.size(); }))
        << counters().pendingTcpDropped.load();
    for (size_t i = 0; i < silent.fds.size(); ++i) {
      const bool expected = std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end();
      EXPECT_TRUE(waitUntil([&] { return closedByBroker(silent.fds[i]) == expected; }, milliseconds(1000)))
          << "connection " << i << (expected ? " kept" : " dropped");
    }
    EXPECT_EQ(client->pingSync(), OV_OK);
    client.reset();
    system_.reset();
    broker_.reset();
  }
}

// A peer whose login is being checked is further along than one that has
// said nothing: silent connections go before it, whatever their age.
TEST_F(FrontDoor, ALoginBeingCheckedOutlivesSilentConnections) {
  broker::BrokerOptions options;
  options.maxPendingTcpConnections = 4;
  ASSERT_NO_FATAL_FAILURE(start(options));
  // Three wrong logins make the throttle hold the next one from this
  // address back for 400 ms: its check is pending meanwhile.
  const char* guesser = "127.0.0.9";
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<RawPeer> peer = silentPeer(true, guesser);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->send(loginHello("door", "wrong")));
    FrameHeader answer;
    ASSERT_TRUE(peer->receive(answer, milliseconds(5000)));
    ASSERT_EQ(answer.result, OV_SEC_UNAUTHORIZED);
  }
  std::unique_ptr<RawPeer> pending = silentPeer(true, guesser);
  ASSERT_NE(pending, nullptr);
  ASSERT_TRUE(pending->send(loginHello("door", "wrong")));
  std::this_thread::sleep_for(milliseconds(50));  // for the hello to arrive

  const uint64_t droppedBefore = counters().pendingTcpDropped.load();
  Sockets silent;
  for (size_t i = 0; i < options.maxPendingTcpConnections; ++i) {
    silent.fds.push_back(tcpFrom("127.0.0.10"));
    ASSERT_GE(silent.fds.back(), 0);
  }
  ASSERT_TRUE(waitUntil([&] { return counters().pendingTcpDropped.load() == droppedBefore + 1; }));
  EXPECT_TRUE(waitUntil([&] { return closedByBroker(silent.fds[0]); }, milliseconds(1000)));
  FrameHeader answer;
  ASSERT_TRUE(pending->receive(answer, milliseconds(5000))) << "the pending login was dropped";
  EXPECT_EQ(answer.operation, Operation::HelloAck);
  EXPECT_EQ(answer.result, OV_SEC_UNAUTHORIZED);
  for (size_t i = 1; i < silent.fds.size(); ++i) EXPECT_FALSE(closedByBroker(silent.fds[i])) << i;
}

// Lowers this process's descriptor limit for a test, and restores it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

size_t openDescriptors() {
  size_t count = 0;
  for (int fd = 0; fd < 65536; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// TCP connections may take the process's descriptors only down to the
// reserve: local peers can connect however many TCP peers try.
TEST_F(FrontDoor, LocalPeersAreServedWhileTcpTakesTheDescriptors) {
  broker::BrokerOptions options;
  options.maxPendingTcpConnections = 100000;
  options.maxPendingTcpConnectionsPerAddress = 100000;
  ASSERT_NO_FATAL_FAILURE(start(options));
  makeSystem();
  constexpr size_t kTcpPeers = 250;  // each takes a descriptor here and one in the broker
  DescriptorLimit limit(openDescriptors() + kTcpPeers + options.tcpDescriptorReserve + 72);
  ASSERT_TRUE(limit.ok());
  // Every peer's descriptor here exists before the first connects: the
  // broker shares this process's limit, and descriptors the test made
  // after the broker had counted would take the reserve it kept.
  Sockets silent;
  for (size_t i = 0; i < kTcpPeers; ++i) silent.fds.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  size_t connected = 0;
  for (size_t i = 0; i < kTcpPeers; ++i) {
    if (silent.fds[i] >= 0 && connectFrom(silent.fds[i], "127.0.1." + std::to_string(1 + i % 200))) ++connected;
  }
  ASSERT_GT(connected, 0u);
  ASSERT_TRUE(waitUntil([&] { return counters().connectionsAccepted.load() >= connected; }));
  EXPECT_GT(counters().pendingTcpDropped.load(), 0u);
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<IOrvaneClient> local(system_->factory()->createClient("ipc://"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->pingSync(), OV_OK) << "local client " << i;
  }
}

}  // namespace
}  // namespace orvane::test
