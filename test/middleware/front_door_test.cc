// What a peer that has not logged in can make the broker hold: the size of
// the frames it may send before its hello is accepted, over IPC and TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "broker/broker.h"
#include "raw_peer.h"
#include "security/certificate.h"
#include "security/users_file.h"
#include "test_support.h"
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
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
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

}  // namespace
}  // namespace orvane::test
