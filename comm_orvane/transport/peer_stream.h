// The broker's end of a peer's byte stream: a Unix socket, TLS 1.3 over
// TCP (OpenSSL on the socket itself, waits on the event loop), or the
// in-process channel (InProcessPeerStream, in_process_stream.h).
// BrokerConnection reads, writes and closes through this interface only,
// so everything it does (frames, queues, limits) holds for every kind of
// peer. Completions never run inside the call that started them.
//
// Threading: the event loop of the stream's socket only; but where
// writesFromAnyThread() says so, asyncWrite may start on another thread,
// serialised with close() by the caller.
#pragma once

#include <openssl/ssl.h>

#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "transport/tls_context.h"

namespace orvane::transport {

class HandshakeWorkers;

class PeerStream {
 public:
  using IoHandler = std::function<void(const std::error_code&, size_t)>;
  using OpenHandler = std::function<void(const std::error_code&)>;

  virtual ~PeerStream() = default;

  // Completes what must happen before frames flow (the TLS handshake),
  // then calls `done`; at once for a Unix socket.
  virtual void asyncOpen(OpenHandler done) = 0;
  virtual void asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) = 0;
  // Writes all of `buffers`; they stay valid until the handler runs.
  virtual void asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) = 0;
  virtual void close() = 0;
  // Its asyncWrite may start, and writeNow run, on a thread other than its
  // loop's (asyncWrite's completion still runs there): true for a Unix
  // socket, whose writes touch no state of the stream's own.
  virtual bool writesFromAnyThread() const { return false; }
  // Writes what the socket takes of `buffers` at once, without waiting:
  // `written` bytes of them. False with `error` set when the stream failed.
  virtual bool writeNow(const std::vector<asio::const_buffer>& buffers, size_t& written, std::error_code& error);

  // A TCP peer must log in; a local one is known by its credentials.
  virtual bool remote() const = 0;
  // The peer's address ("tcp:ADDRESS", "local"), for the login throttle.
  virtual const std::string& peerName() const = 0;
};

class UnixPeerStream final : public PeerStream {
 public:
  explicit UnixPeerStream(asio::local::stream_protocol::socket socket) : socket_(std::move(socket)) {}
  void asyncOpen(OpenHandler done) override { done({}); }
  void asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) override;
  void asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) override;
  void close() override;
  bool writesFromAnyThread() const override { return true; }
  bool writeNow(const std::vector<asio::const_buffer>& buffers, size_t& written, std::error_code& error) override;
  bool remote() const override { return false; }
  const std::string& peerName() const override;

 private:
  asio::local::stream_protocol::socket socket_;
};

// SSL_read and SSL_write work on the socket directly (no memory BIOs to
// copy through), with read-ahead so that one recv takes a whole record
// and whatever follows it; the event loop only waits for readiness. The
// handshake's steps run on `workers` when given (the loop waits meanwhile
// for nothing of this stream), on the loop otherwise.
class TlsPeerStream final : public PeerStream {
 public:
  TlsPeerStream(asio::ip::tcp::socket socket, TlsContextPtr context, HandshakeWorkers* workers = nullptr);
  void asyncOpen(OpenHandler done) override;
  void asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) override;
  // Gathers the buffers into one, so that a frame travels as one record.
  void asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) override;
  void close() override;
  bool remote() const override { return true; }
  const std::string& peerName() const override { return peerName_; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  // The outcome of one OpenSSL call.
  enum class Step { Done, WantRead, WantWrite, Failed };
  using Attempt = std::function<Step()>;
  using Finish = std::function<void(const std::error_code&)>;

  Step stepAfter(int returned);
  // Makes `attempt` now (when `tryNow`) and again each time the socket is
  // ready as the last attempt asked, until it is done or fails; `finish`
  // then gets the outcome, posted if the first attempt settled it.
  void start(bool tryNow, Attempt attempt, Finish finish);
  void await(Step want, Attempt attempt, Finish finish);
  Step writeRest();
  // One handshake step on the workers, then the wait it asks for.
  void handshakeOnWorkers(Finish finish);
  void closeSocket();

  TlsContextPtr context_;
  asio::ip::tcp::socket socket_;
  std::unique_ptr<SSL, SslFree> ssl_;
  HandshakeWorkers* workers_;
  // While a worker runs a step on the socket, its descriptor must stay
  // ours: a close then only shuts it down and waits for the step's end.
  bool stepRunning_ = false;
  bool closeWanted_ = false;
  std::string peerName_;
  size_t readCount_ = 0;  // of the read in progress
  std::vector<uint8_t> gathered_;
  size_t written_ = 0;  // of gathered_
};

}  // namespace orvane::transport
