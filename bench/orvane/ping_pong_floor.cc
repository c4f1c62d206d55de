/*
 * Sends a fixed message from the calling thread to an echo thread and waits until as many bytes
 * have come back. SocketPingPong holds the descriptors, the thread and the loop of a round trip,
 * while TlsPingPong replaces just the steps that move bytes. The echo must start after its
 * transport is complete and stop before anything it uses is destroyed, which decides where
 * startEcho() and stopEcho() are called.
 */
#include "orvane/ping_pong_floor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/fd.h"

namespace bench::orvane_bench {
namespace {

constexpr size_t kMessageSize = 100;

std::pair<Fd, Fd> unixPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  return {Fd(fds[0]), Fd(fds[1])};
}

// Port 0 lets the kernel choose a free port, and getsockname() writes it back into `address` for
// the connect. The connection completes in the listen backlog, so one thread can connect first and
// accept afterwards without blocking itself.
std::pair<Fd, Fd> tcpPair() {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener.valid() || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback TCP");
  }
  Fd near(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!near.valid() || ::connect(near.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect on loopback TCP");
  }
  Fd far(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!far.valid()) throw std::runtime_error("cannot accept on loopback TCP");
  const int on = 1;
  // Without TCP_NODELAY, small writes could be held back until earlier data is acknowledged, and
  // the figure would show that delay instead of the transport.
  for (const Fd* fd : {&near, &far}) ::setsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return {std::move(near), std::move(far)};
}

// Two connected descriptors and a thread that echoes what reaches the far one.
class SocketPingPong : public PingPong {
 public:
  explicit SocketPingPong(std::pair<Fd, Fd> pair) : near_(std::move(pair.first)), far_(std::move(pair.second)) {}
  ~SocketPingPong() override { stopEcho(); }

  bool roundTrip() override {
    if (!sendNear(message_, kMessageSize)) return false;
    // A stream keeps no message boundaries, so the reply may arrive in pieces, such as 60 bytes
    // and then 40. An error and an end of stream both fail the round trip.
    for (size_t got = 0; got < kMessageSize;) {
      const long n = receiveNear(reply_ + got, sizeof reply_ - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // Kept out of the constructor because echo() is virtual: a thread started there could run before
  // the derived part exists.
  void startEcho() {
    echo_ = std::thread([this] { echo(); });
  }

 protected:
  // Ends the echo (it reads the end of the stream); before the derived
  // class's members go.
  void stopEcho() {
    // Makes a second call harmless, which is needed because a TlsPingPong stops the echo in its
    // own destructor and again in the base's.
    if (!echo_.joinable()) return;
    ::shutdown(near_.get(), SHUT_RDWR);
    echo_.join();
  }
  virtual bool sendNear(const uint8_t* data, size_t size) {
    return ::send(near_.get(), data, size, MSG_NOSIGNAL) == static_cast<long>(size);
  }
  virtual long receiveNear(uint8_t* data, size_t size) { return ::recv(near_.get(), data, size, 0); }
  virtual void echo() {
    uint8_t buffer[4096];
    for (;;) {
      const long n = ::recv(far_.get(), buffer, sizeof buffer, 0);
      if (n <= 0 || ::send(far_.get(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }

  Fd near_;
  Fd far_;

 private:
  std::thread echo_;
  uint8_t message_[kMessageSize] = {};
  uint8_t reply_[4096] = {};
};

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

class TlsPingPong final : public SocketPingPong {
 public:
  TlsPingPong(std::pair<Fd, Fd> pair, const std::string& certificate, const std::string& key)
      : SocketPingPong(std::move(pair)),
        serverContext_(SSL_CTX_new(TLS_server_method())),
        clientContext_(SSL_CTX_new(TLS_client_method())) {
    if (!serverContext_ || !clientContext_) throw std::runtime_error("no TLS contexts");
    for (SSL_CTX* context : {serverContext_.get(), clientContext_.get()}) {
      SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
      SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
      // With read-ahead, OpenSSL may fetch a record's header and body in one system call instead
      // of two.
      SSL_CTX_set_read_ahead(context, 1);
    }
    // A TLS 1.3 server otherwise sends session tickets after the handshake, and the client would
    // have to process them during its first reads.
    SSL_CTX_set_num_tickets(serverContext_.get(), 0);
    if (SSL_CTX_use_certificate_chain_file(serverContext_.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(serverContext_.get(), key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot use " + certificate + " with " + key);
    }
    // A yardstick of the records' cost: whom it talks to is known.
    SSL_CTX_set_verify(clientContext_.get(), SSL_VERIFY_NONE, nullptr);
    nearSsl_.reset(SSL_new(clientContext_.get()));
    farSsl_.reset(SSL_new(serverContext_.get()));
    // SSL_set_fd() does not take ownership, so near_ and far_ still close the descriptors, after
    // the SSL objects have been freed.
    if (!nearSsl_ || !farSsl_ || SSL_set_fd(nearSsl_.get(), near_.get()) != 1 ||
        SSL_set_fd(farSsl_.get(), far_.get()) != 1) {
      throw std::runtime_error("no TLS connection objects");
    }
    int accepted = 0;
    // Both handshake calls block until the other side answers, so they need two threads.
    // `accepted` is read only after the join, which makes the plain int sufficient.
    std::thread server([this, &accepted] { accepted = SSL_accept(farSsl_.get()); });
    const int connected = SSL_connect(nearSsl_.get());
    if (connected != 1) ::shutdown(near_.get(), SHUT_RDWR);  // ends a server still waiting
    // The join has to come before the throw, since destroying a joinable std::thread terminates
    // the program.
    server.join();
    ERR_clear_error();
    if (connected != 1 || accepted != 1) throw std::runtime_error("TLS handshake failed");
    startEcho();
  }
  // The base destructor would be too late: farSsl_ is freed before it runs, while the echo thread
  // could still be reading from it.
  ~TlsPingPong() override { stopEcho(); }

 private:
  bool sendNear(const uint8_t* data, size_t size) override {
    return SSL_write(nearSsl_.get(), data, static_cast<int>(size)) == static_cast<int>(size);
  }
  long receiveNear(uint8_t* data, size_t size) override {
    return SSL_read(nearSsl_.get(), data, static_cast<int>(size));
  }
  void echo() override {
    uint8_t buffer[4096];
    for (;;) {
      const int n = SSL_read(farSsl_.get(), buffer, sizeof buffer);
      if (n <= 0 || SSL_write(farSsl_.get(), buffer, n) != n) return;
    }
  }

  std::unique_ptr<SSL_CTX, ContextFree> serverContext_;
  std::unique_ptr<SSL_CTX, ContextFree> clientContext_;
  std::unique_ptr<SSL, SslFree> nearSsl_;
  std::unique_ptr<SSL, SslFree> farSsl_;
};

}  // namespace

// The TLS kind starts its echo itself once the handshake is done; the plain kinds are started
// here.
std::unique_ptr<PingPong> PingPong::open(Kind kind, const std::string& certificate, const std::string& key) {
  if (kind == Kind::Tls) return std::make_unique<TlsPingPong>(tcpPair(), certificate, key);
  auto plain = std::make_unique<SocketPingPong>(kind == Kind::Unix ? unixPair() : tcpPair());
  plain->startEcho();
  return plain;
}

}  // namespace bench::orvane_bench
