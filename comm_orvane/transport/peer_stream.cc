#include "transport/peer_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>

#include "transport/handshake_workers.h"
#include "transport/socket_bio.h"

namespace orvane::transport {

void UnixPeerStream::asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) {
  socket_.async_read_some(buffer, std::move(handler));
}

void UnixPeerStream::asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) {
  asio::async_write(socket_, buffers, std::move(handler));
}

bool PeerStream::writeNow(const std::vector<asio::const_buffer>&, size_t& written, std::error_code&) {
  written = 0;
  return true;
}

bool UnixPeerStream::writeNow(const std::vector<asio::const_buffer>& buffers, size_t& written, std::error_code& error) {
  written = 0;
  std::vector<iovec> pieces;
  pieces.reserve(buffers.size());
  for (const asio::const_buffer& buffer : buffers) pieces.push_back({const_cast<void*>(buffer.data()), buffer.size()});
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = pieces.size();
  for (;;) {
    const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      written = static_cast<size_t>(sent);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    error.assign(errno, std::generic_category());
    return false;
  }
}

void UnixPeerStream::close() {
  std::error_code ignored;
  socket_.shutdown(asio::local::stream_protocol::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

const std::string& UnixPeerStream::peerName() const {
  static const std::string kLocal = "local";
  return kLocal;
}

namespace {

// Why a TLS peer's stream ended is of no use to the connection above it:
// every failure closes it alike.
std::error_code broken() { return std::make_error_code(std::errc::connection_aborted); }

}  // namespace

TlsPeerStream::TlsPeerStream(asio::ip::tcp::socket socket, TlsContextPtr context, HandshakeWorkers* workers)
    : context_(std::move(context)),
      socket_(std::move(socket)),
      ssl_(SSL_new(context_->native_handle())),
      workers_(workers) {
  std::error_code error;
  const auto endpoint = socket_.remote_endpoint(error);
  peerName_ = error ? "tcp:?" : "tcp:" + endpoint.address().to_string();
  socket_.set_option(asio::ip::tcp::no_delay(true), error);
  socket_.non_blocking(true, error);
  BIO* bio = ssl_ != nullptr && !error ? newSocketBio(socket_.native_handle()) : nullptr;
  if (bio == nullptr) {
    ssl_.reset();  // asyncOpen reports it
    return;
  }
  SSL_set_bio(ssl_.get(), bio, bio);  // the SSL owns the BIO from here
  SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_accept_state(ssl_.get());
}

TlsPeerStream::Step TlsPeerStream::stepAfter(int returned) {
  const int error = SSL_get_error(ssl_.get(), returned);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_READ) return Step::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
  return Step::Failed;
}

// OpenSSL's BIO keeps the descriptor's number, which a closed socket gives
// back for reuse: no attempt is made once the socket is closed, even by a
// wait that had completed before.
void TlsPeerStream::start(bool tryNow, Attempt attempt, Finish finish) {
  if (!socket_.is_open()) {
    asio::post(socket_.get_executor(), [finish = std::move(finish)] { finish(asio::error::operation_aborted); });
    return;
  }
  const Step step = tryNow ? attempt() : Step::WantRead;
  if (step == Step::Done || step == Step::Failed) {
    asio::post(socket_.get_executor(),
               [finish = std::move(finish), step] { finish(step == Step::Done ? std::error_code() : broken()); });
    return;
  }
  await(step, std::move(attempt), std::move(finish));
}

void TlsPeerStream::await(Step want, Attempt attempt, Finish finish) {
  const auto wait = want == Step::WantWrite ? asio::socket_base::wait_write : asio::socket_base::wait_read;
  socket_.async_wait(
      wait, [this, attempt = std::move(attempt), finish = std::move(finish)](const std::error_code& error) mutable {
        if (error) return finish(error);
        if (!socket_.is_open()) return finish(asio::error::operation_aborted);
        const Step step = attempt();
        if (step == Step::Done) return finish({});
        if (step == Step::Failed) return finish(broken());
        await(step, std::move(attempt), std::move(finish));
      });
}

void TlsPeerStream::asyncOpen(OpenHandler done) {
  if (ssl_ == nullptr) {
    asio::post(socket_.get_executor(), [done = std::move(done)] { done(broken()); });
    return;
  }
  if (workers_ != nullptr) {
    // A new peer has mostly sent nothing yet: its first flight is awaited
    // here, and an idle connection costs the workers nothing.
    socket_.async_wait(asio::socket_base::wait_read, [this, done = std::move(done)](const std::error_code& error) {
      if (error) return done(error);
      handshakeOnWorkers(done);
    });
    return;
  }
  ERR_clear_error();  // SSL_get_error reads the queue: nothing older may be in it
  start(
      true,
      [this] {
        const int done = SSL_do_handshake(ssl_.get());
        return done == 1 ? Step::Done : stepAfter(done);
      },
      std::move(done));
}

void TlsPeerStream::handshakeOnWorkers(Finish finish) {
  if (!socket_.is_open()) {
    asio::post(socket_.get_executor(), [finish = std::move(finish)] { finish(asio::error::operation_aborted); });
    return;
  }
  stepRunning_ = true;
  // The worker alone touches the SSL until the step's outcome is back on
  // the loop; the posts order the two.
  workers_->post([this, finish = std::move(finish)]() mutable {
    ERR_clear_error();  // the queue is the thread's: nothing older may be in it
    const int done = SSL_do_handshake(ssl_.get());
    const Step step = done == 1 ? Step::Done : stepAfter(done);
    asio::post(socket_.get_executor(), [this, step, finish = std::move(finish)]() mutable {
      stepRunning_ = false;
      if (closeWanted_) {
        closeSocket();
        return finish(asio::error::operation_aborted);
      }
      if (step == Step::Done) return finish({});
      if (step == Step::Failed) return finish(broken());
      const auto wait = step == Step::WantWrite ? asio::socket_base::wait_write : asio::socket_base::wait_read;
      socket_.async_wait(wait, [this, finish = std::move(finish)](const std::error_code& error) mutable {
        if (error) return finish(error);
        handshakeOnWorkers(std::move(finish));
      });
    });
  });
}

void TlsPeerStream::asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) {
  // Mostly the peer has sent nothing yet: wait for the socket rather than
  // have OpenSSL find it empty, unless OpenSSL holds bytes already.
  const bool holdsInput = SSL_has_pending(ssl_.get()) == 1;
  start(
      holdsInput,
      [this, buffer] {
        const int got = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &readCount_);
        return got == 1 ? Step::Done : stepAfter(got);
      },
      [this, handler = std::move(handler)](const std::error_code& error) { handler(error, error ? 0 : readCount_); });
}

TlsPeerStream::Step TlsPeerStream::writeRest() {
  while (written_ < gathered_.size()) {
    size_t count = 0;
    const int done = SSL_write_ex(ssl_.get(), gathered_.data() + written_, gathered_.size() - written_, &count);
    if (done != 1) return stepAfter(done);
    written_ += count;
  }
  return Step::Done;
}

void TlsPeerStream::asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) {
  gathered_.clear();
  for (const asio::const_buffer& buffer : buffers) {
    const auto* bytes = static_cast<const uint8_t*>(buffer.data());
    gathered_.insert(gathered_.end(), bytes, bytes + buffer.size());
  }
  written_ = 0;
  start(
      true, [this] { return writeRest(); },
      [this, handler = std::move(handler)](const std::error_code& error) {
        const size_t count = written_;
        // A large value's copy should not stay for the life of the connection.
        if (gathered_.capacity() > (1u << 20)) std::vector<uint8_t>().swap(gathered_);
        handler(error, count);
      });
}

void TlsPeerStream::close() {
  // No close_notify exchange: it would wait on the peer. The TCP close ends
  // the session just as well for a protocol that frames its own messages;
  // waits in progress end with operation_aborted.
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  if (stepRunning_) {
    closeWanted_ = true;
    return;
  }
  closeSocket();
}

void TlsPeerStream::closeSocket() {
  std::error_code ignored;
  socket_.close(ignored);
}

}  // namespace orvane::transport
