// TLS 1.3 over a connected TCP socket, with the blocking-with-deadline
// semantics of Stream, for clients and providers. The broker's side is
// TlsPeerStream on its event loop (transport/peer_stream.h).
//
// Threading: every OpenSSL call on the connection is made under one lock
// and never waits inside it (the descriptor is non-blocking; waits are
// polls outside the lock), so a reader and a writer on different threads
// take turns safely.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/socket_stream.h"
#include "transport/stream.h"
#include "transport/tls_context.h"

namespace orvane::transport {

class TlsStream final : public Stream {
 public:
  // The client handshake over `socket`. `host` names the broker for the
  // certificate's name check when a CA file is trusted. OV_OK;
  // OV_SEC_INVALIDSESSION when the broker's certificate is not trusted or
  // TLS 1.3 cannot be agreed; OV_TIMEOUT; OV_CLIENT_NOT_CONNECTED when the
  // peer closed.
  static OvResult connect(SocketStream&& socket, const TlsContextPtr& context, const std::string& host,
                          bool checkHostName, Deadline deadline, std::unique_ptr<TlsStream>& out);

  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;
  ~TlsStream() override;

  bool isOpen() const override { return socket_.isOpen(); }
  int fd() const override { return socket_.fd(); }
  void close() override;
  void shutdown() override { socket_.shutdown(); }
  OvResult writeAll(iovec* pieces, int count, Deadline deadline) override;
  OvResult readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) override;
  OvResult readAvailable(void* data, size_t capacity, size_t& got) override;

 private:
  TlsStream(SocketStream&& socket, TlsContextPtr context, SSL* ssl);
  enum class Step { Done, WantRead, WantWrite, Failed };
  // One SSL_read or SSL_write under the lock.
  Step read(void* data, size_t size, size_t& got);
  Step write(const void* data, size_t size, size_t& written);
  // The step of an SSL_read or SSL_write that returned `n` (`moved` bytes
  // when positive); the caller holds the lock.
  Step stepAfter(int n, size_t& moved);
  OvResult writeBytes(const uint8_t* data, size_t size, Deadline deadline);
  // True when OpenSSL has received bytes not yet read.
  bool holdsInput();

  SocketStream socket_;
  TlsContextPtr context_;
  SSL* ssl_;
  std::mutex mutex_;
  std::vector<uint8_t> gathered_;  // the writer's
};

}  // namespace orvane::transport
