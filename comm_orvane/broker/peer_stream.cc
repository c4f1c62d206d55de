/*
 * Moves the broker's bytes over two kinds of peer stream behind the same calls: a Unix-domain
 * socket and a server-side TLS session over TCP. Reads and writes are asynchronous and finish in
 * the caller's handler. The Unix stream writes the caller's buffers directly, while the TLS stream
 * first joins them in one member buffer, which limits it to one write at a time.
 */
#include "broker/peer_stream.h"

#include <asio/write.hpp>

namespace orvane::broker {

void UnixPeerStream::asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) {
  socket_.async_read_some(buffer, std::move(handler));
}

// Only the buffer descriptors are copied, so the memory they point to must stay valid and
// unchanged until the handler runs.
void UnixPeerStream::asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) {
  asio::async_write(socket_, buffers, std::move(handler));
}

void UnixPeerStream::close() {
  // Shutdown reports an error on a socket the peer has already disconnected. Taking the code
  // instead of an exception lets the close below run regardless.
  std::error_code ignored;
  socket_.shutdown(asio::local::stream_protocol::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

const std::string& UnixPeerStream::peerName() const {
  static const std::string kLocal = "local";
  return kLocal;
}

TlsPeerStream::TlsPeerStream(asio::ip::tcp::socket socket, transport::TlsContextPtr context)
    : context_(std::move(context)), stream_(std::move(socket), *context_) {
  std::error_code error;
  // The address is looked up once and stored, because a socket that is no longer connected cannot
  // report its remote end.
  const auto endpoint = stream_.lowest_layer().remote_endpoint(error);
  peerName_ = error ? "tcp:?" : "tcp:" + endpoint.address().to_string();
  stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(true), error);
}

void TlsPeerStream::asyncOpen(OpenHandler done) {
  stream_.async_handshake(asio::ssl::stream_base::server, std::move(done));
}

void TlsPeerStream::asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) {
  stream_.async_read_some(buffer, std::move(handler));
}

// `gathered_` must stay untouched until the operation completes, so a second write started earlier
// would overwrite bytes still being sent. The completion also uses `this`, so the stream must
// outlive the write.
void TlsPeerStream::asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) {
  gathered_.clear();
  for (const asio::const_buffer& buffer : buffers) {
    const auto* bytes = static_cast<const uint8_t*>(buffer.data());
    gathered_.insert(gathered_.end(), bytes, bytes + buffer.size());
  }
  asio::async_write(stream_, asio::buffer(gathered_),
                    [this, handler = std::move(handler)](const std::error_code& error, size_t count) {
                      // A large value's copy should not stay for the life of the connection.
                      if (gathered_.capacity() > (1u << 20)) std::vector<uint8_t>().swap(gathered_);
                      // Runs last, since the handler may start the next write, which refills
                      // `gathered_`. Releasing the buffer after that would pull it from under the
                      // new operation.
                      handler(error, count);
                    });
}

void TlsPeerStream::close() {
  // No close_notify exchange: it would wait on the peer. The TCP close ends
  // the session just as well for a protocol that frames its own messages.
  std::error_code ignored;
  stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.lowest_layer().close(ignored);
}

}  // namespace orvane::broker
