// Fuzz target: a TCP peer of the broker, through TLS and its login. The
// broker runs in this process with TCP on, a users file of the target's own
// (fuzz_login.h) and a memory provider behind "mem/**". The input's first
// byte says what the peer does:
//   mode 0  the target's own TLS 1.3 client completes the handshake, and the
//           rest is the plaintext it sends, one record per piece, with key
//           updates between pieces as the input chooses: its first frame
//           (the hello with credentials) and, once the broker has answered
//           that (a real client waits for the answer), the frames of a
//           logged-in peer; the broker's login path reads them;
//   mode 1  the rest goes raw onto the socket before any handshake: the
//           broker's TLS record and handshake parsers read it;
//   mode 2  the handshake completes, then the rest goes raw onto the socket:
//           records that do not decrypt, after a good start.
// Then the peer stops sending and the broker must close the connection
// within a bound. A crash, a sanitizer report or a hang fails the target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "broker/broker.h"
#include "fuzz_input.h"
#include "fuzz_login.h"
#include "memory_provider/memory_provider.h"
#include "middleware/orvane_system.h"
#include "protocol/frame_header.h"
#include "transport/owned_fd.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tcp_login: %s\n", what);
  std::abort();
}

struct BrokerUnderTest {
  std::string directory;
  uint16_t port = 0;
  std::unique_ptr<orvane::broker::Broker> broker;
  std::unique_ptr<orvane::OrvaneSystem> system;
  std::unique_ptr<orvane::MemoryProvider> memory;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client{nullptr, SSL_CTX_free};

  BrokerUnderTest() {
    // A broker that closed first must not end the target with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/orvane-fuzz-tcp-XXXXXX";
    directory = mkdtemp(pattern);
    if (!orvane::fuzz::writeFuzzUsersFile(directory + "/users")) fail("cannot write the users file");
    orvane::broker::BrokerOptions options;
    options.ipcPath = directory;
    options.tcpListen = "127.0.0.1:0";
    options.defaultNodeTimeoutMs = 200;
    broker = std::make_unique<orvane::broker::Broker>(options);
    std::string error;
    if (ovIsBad(broker->start(error))) {
      std::fprintf(stderr, "broker did not start: %s\n", error.c_str());
      std::abort();
    }
    const std::string& address = broker->tcpAddress();
    port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    system = std::make_unique<orvane::OrvaneSystem>(directory);
    system->start(false);
    memory = std::make_unique<orvane::MemoryProvider>(*system, "mem/**");
    if (ovIsBad(memory->start())) fail("the memory provider did not start");
    // The broker is this process's own, on loopback: nothing to verify.
    client.reset(SSL_CTX_new(TLS_client_method()));
    if (client == nullptr || SSL_CTX_set_min_proto_version(client.get(), TLS1_3_VERSION) != 1) {
      fail("no TLS client context");
    }
    SSL_CTX_set_verify(client.get(), SSL_VERIFY_NONE, nullptr);
  }
};

BrokerUnderTest& brokerUnderTest() {
  static BrokerUnderTest instance;
  return instance;
}

// Every wait of the peer: the broker answers far sooner, or it hangs.
constexpr auto kBound = 5s;

// A TCP connection to the broker from an address of its own in
// 127.0.0.0/8: the broker's login throttle holds back an address whose
// logins keep failing, which would slow the fuzzer to a crawl. Blocking,
// with a timeout on every send and receive, so that no wait is endless.
orvane::transport::OwnedFd connectFromFreshAddress(uint16_t port) {
  static uint32_t next = 0;
  const uint32_t n = next++;
  orvane::transport::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) fail("no socket");
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f010000u | ((1 + (n / 254) % 254) << 8) | (1 + n % 254));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval timeout{1, 0};
  const int on = 1;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    fail("cannot set up a socket");
  }
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    // Interrupted by one of libFuzzer's signals, the connection goes on.
    pollfd writable{fd.get(), POLLOUT, 0};
    int error = errno;
    socklen_t length = sizeof error;
    if (error != EINTR || ::poll(&writable, 1, 5000) != 1 ||
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      fail("cannot connect to the broker");
    }
  }
  return fd;
}

// Repeats a blocking OpenSSL call until it is done, fails, or the bound
// passes: a wait that ran into the socket's timeout, or that one of
// libFuzzer's signals interrupted (a socket with timeouts is not restarted
// by the kernel), is tried again. The call's result, and its
// SSL_get_error() when not done.
struct SslOutcome {
  int result;
  int error;
};
template <typename Call>
SslOutcome untilDone(SSL* tls, Call call) {
  const auto deadline = Clock::now() + kBound;
  for (;;) {
    const int result = call();
    if (result > 0) return {result, SSL_ERROR_NONE};
    const int error = SSL_get_error(tls, result);
    ERR_clear_error();
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || Clock::now() >= deadline) {
      return {result, error};
    }
  }
}

// Sends all of `data` raw; false when the broker has closed.
bool sendRaw(int fd, const uint8_t* data, size_t size) {
  const auto deadline = Clock::now() + kBound;
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
    } else if ((errno != EINTR && errno != EAGAIN) || Clock::now() >= deadline) {
      return false;
    }
  }
  return true;
}

// Sends `count` bytes of the input in pieces the choices cut; through
// `tls` (one record per piece) when given, raw otherwise. False when the
// broker has closed.
bool sendPieces(orvane::fuzz::FuzzInput& input, size_t count, uint8_t& choice, int fd, SSL* tls) {
  for (size_t end = input.restSize() - std::min(count, input.restSize()); input.restSize() > end;) {
    choice = static_cast<uint8_t>(choice * 31 + 7);
    const size_t piece = std::min(input.nextChunk(choice, 4096), input.restSize() - end);
    if (tls != nullptr) {
      if ((choice & 0x30) == 0x30) SSL_key_update(tls, SSL_KEY_UPDATE_REQUESTED);
      const int size = static_cast<int>(piece);
      if (untilDone(tls, [&] { return SSL_write(tls, input.rest(), size); }).result <= 0) return false;
    } else if (!sendRaw(fd, input.rest(), piece)) {
      return false;
    }
    input.skip(piece);
  }
  return true;
}

// The size of the frame at the start of the rest, as its header says.
size_t firstFrameSize(const orvane::fuzz::FuzzInput& input) {
  namespace protocol = orvane::protocol;
  if (input.restSize() < protocol::kHeaderSize) return input.restSize();
  return protocol::kHeaderSize + protocol::decodeHeader(input.rest()).bodySize;
}

// Reads the broker's answer to a whole first frame: true once it is in, or
// the broker closed; false when neither happens within the bound.
bool awaitFirstAnswer(SSL* tls) {
  namespace protocol = orvane::protocol;
  uint8_t header[protocol::kHeaderSize];
  uint8_t body[4096];
  size_t got = 0;
  size_t wanted = sizeof header;
  while (got < wanted) {
    uint8_t* into = got < sizeof header ? header + got : body;
    const size_t room = got < sizeof header ? sizeof header - got : std::min(sizeof body, wanted - got);
    const SslOutcome read = untilDone(tls, [&] { return SSL_read(tls, into, static_cast<int>(room)); });
    if (read.result <= 0) return read.error != SSL_ERROR_WANT_READ && read.error != SSL_ERROR_WANT_WRITE;
    got += static_cast<size_t>(read.result);
    if (got == sizeof header) wanted += protocol::decodeHeader(header).bodySize;
  }
  return true;
}

// Reads (and drops) until the broker closes; false when it never does.
bool drainUntilClosed(int fd) {
  const auto deadline = Clock::now() + kBound;
  uint8_t sink[64 * 1024];
  while (Clock::now() < deadline) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got == 0) return true;
    if (got < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset: closed as well
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BrokerUnderTest& under = brokerUnderTest();
  orvane::fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.takeByte();
  const unsigned mode = choice % 3;
  orvane::transport::OwnedFd fd = connectFromFreshAddress(under.port);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(nullptr, SSL_free);
  if (mode != 1) {
    tls.reset(SSL_new(under.client.get()));
    if (tls == nullptr || SSL_set_fd(tls.get(), fd.get()) != 1) fail("no TLS session");
    // A broker that no longer completes a handshake is as broken as a crashed one.
    if (untilDone(tls.get(), [&] { return SSL_connect(tls.get()); }).result != 1) fail("the TLS handshake failed");
  }
  uint8_t cut = choice;
  if (mode == 0) {
    // Frames sent before the hello's answer end the connection, as they
    // should: a client waits for its verdict.
    const size_t hello = firstFrameSize(input);
    const bool whole = input.restSize() >= orvane::protocol::kHeaderSize && hello <= input.restSize();
    if (sendPieces(input, hello, cut, fd.get(), tls.get()) && whole && !awaitFirstAnswer(tls.get())) {
      fail("the broker did not answer a hello");
    }
  }
  sendPieces(input, input.restSize(), cut, fd.get(), mode == 0 ? tls.get() : nullptr);
  ::shutdown(fd.get(), SHUT_WR);
  // A login takes well under a second here; answers of the memory
  // provider, or their timeouts, come within the node timeout.
  if (!drainUntilClosed(fd.get())) fail("the broker did not close the connection");
  return 0;
}
