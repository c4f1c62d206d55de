#include "transport/tls_stream.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cstring>

#include "transport/socket_bio.h"

namespace orvane::transport {
namespace {

// Pieces up to this size are gathered into one buffer, so that a frame
// travels as one TLS record; larger ones are written where they are.
constexpr size_t kGatherLimit = 16 * 1024;

bool isIpLiteral(const std::string& host) {
  ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
  if (address == nullptr) return false;
  ASN1_OCTET_STRING_free(address);
  return true;
}

}  // namespace

TlsStream::TlsStream(SocketStream&& socket, TlsContextPtr context, SSL* ssl)
    : socket_(std::move(socket)), context_(std::move(context)), ssl_(ssl) {}

TlsStream::~TlsStream() { close(); }

OvResult TlsStream::connect(SocketStream&& socket, const TlsContextPtr& context, const std::string& host,
                            bool checkHostName, Deadline deadline, std::unique_ptr<TlsStream>& out) {
  SSL* ssl = SSL_new(context->native_handle());
  if (ssl == nullptr) return OV_OUT_OF_MEMORY;
  std::unique_ptr<TlsStream> stream(new TlsStream(std::move(socket), context, ssl));
  BIO* bio = newSocketBio(stream->socket_.fd());
  if (bio == nullptr) return OV_OUT_OF_MEMORY;
  SSL_set_bio(ssl, bio, bio);  // the SSL owns the BIO from here
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const bool ipLiteral = isIpLiteral(host);
  if (!ipLiteral) SSL_set_tlsext_host_name(ssl, host.c_str());
  if (checkHostName) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (ipLiteral) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
  }
  for (;;) {
    const int done = SSL_connect(ssl);
    if (done == 1) break;
    const int error = SSL_get_error(ssl, done);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!waitFor(stream->fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return OV_TIMEOUT;
      continue;
    }
    // A refused certificate or protocol version is a security verdict;
    // a peer that just closed is no broker at all.
    return error == SSL_ERROR_SSL ? OV_SEC_INVALIDSESSION : OV_CLIENT_NOT_CONNECTED;
  }
  out = std::move(stream);
  return OV_OK;
}

// The lock keeps the SSL from being freed in the middle of another thread's step. Once ssl_ is
// null, later steps return Failed and the destructor does not free it again.
void TlsStream::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ssl_ != nullptr) {
    if (socket_.isOpen()) SSL_shutdown(ssl_);  // close_notify, best effort: never waits
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  socket_.close();
}

// A return of 0 is no progress either: when the peer has sent close_notify, SSL_read gives 0 and
// the step is Failed.
TlsStream::Step TlsStream::stepAfter(int n, size_t& moved) {
  if (n > 0) {
    moved = static_cast<size_t>(n);
    return Step::Done;
  }
  const int error = SSL_get_error(ssl_, n);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_READ) return Step::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Step::WantWrite;
  return Step::Failed;
}

TlsStream::Step TlsStream::read(void* data, size_t size, size_t& got) {
  std::lock_guard<std::mutex> lock(mutex_);
  got = 0;
  if (ssl_ == nullptr) return Step::Failed;
  const int n = SSL_read(ssl_, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
  return stepAfter(n, got);
}

TlsStream::Step TlsStream::write(const void* data, size_t size, size_t& written) {
  std::lock_guard<std::mutex> lock(mutex_);
  written = 0;
  if (ssl_ == nullptr) return Step::Failed;
  const int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
  return stepAfter(n, written);
}

// While a step wants to wait, data and size stay unchanged, because OpenSSL expects an interrupted
// write to be repeated with the same bytes. A size of 0 returns OV_OK without calling SSL_write.
OvResult TlsStream::writeBytes(const uint8_t* data, size_t size, Deadline deadline) {
  while (size > 0) {
    size_t written = 0;
    const Step step = write(data, size, written);
    if (step == Step::Failed) return OV_COMMUNICATION_ERROR;
    if (step == Step::Done) {
      data += written;
      size -= written;
      continue;
    }
    if (!waitFor(fd(), step == Step::WantRead ? POLLIN : POLLOUT, deadline)) return OV_TIMEOUT;
  }
  return OV_OK;
}

// Pieces of 24 and 100 bytes leave in one write of 124. With 24, 20000 and 8, the 24 are flushed
// first to keep the order, the 20000 go from where they are, and the 8 go last.
OvResult TlsStream::writeAll(iovec* pieces, int count, Deadline deadline) {
  gathered_.clear();
  for (int i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(pieces[i].iov_base);
    const size_t size = pieces[i].iov_len;
    if (size <= kGatherLimit) {
      gathered_.insert(gathered_.end(), bytes, bytes + size);
      continue;
    }
    OvResult result = writeBytes(gathered_.data(), gathered_.size(), deadline);
    gathered_.clear();
    if (ovIsGood(result)) result = writeBytes(bytes, size, deadline);
    if (ovIsBad(result)) return result;
  }
  const OvResult result = writeBytes(gathered_.data(), gathered_.size(), deadline);
  // Small frames often carry values; no plaintext lingers in our buffer.
  OPENSSL_cleanse(gathered_.data(), gathered_.size());
  gathered_.clear();
  return result;
}

// Bytes held by OpenSSL have already left the socket, so a poll could time out with an answer at
// hand. They may be only part of a record, so the next read can still give WantRead.
bool TlsStream::holdsInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ssl_ != nullptr && SSL_has_pending(ssl_) == 1;
}

OvResult TlsStream::readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) {
  got = 0;
  auto* bytes = static_cast<uint8_t*>(data);
  // An answer is awaited: wait for it first rather than have OpenSSL find
  // the socket empty, unless OpenSSL holds bytes already.
  if (!holdsInput() && !waitFor(fd(), POLLIN, deadline)) return OV_TIMEOUT;
  // Needs capacity of at least minimum. On a timeout got still counts the bytes already stored.
  while (got < minimum) {
    size_t n = 0;
    const Step step = read(bytes + got, capacity - got, n);
    if (step == Step::Failed) return OV_COMMUNICATION_ERROR;
    if (step == Step::Done) {
      got += n;
      continue;
    }
    if (!waitFor(fd(), step == Step::WantRead ? POLLIN : POLLOUT, deadline)) return OV_TIMEOUT;
  }
  return OV_OK;
}

OvResult TlsStream::readAvailable(void* data, size_t capacity, size_t& got) {
  for (;;) {
    const Step step = read(data, capacity, got);
    if (step == Step::Done) return OV_OK;
    if (step == Step::Failed) return OV_COMMUNICATION_ERROR;
    if (step == Step::WantRead) return OV_WOULD_BLOCK;
    // Rare in TLS 1.3 (a key update to answer): wait briefly for room.
    if (!waitFor(fd(), POLLOUT, deadlineIn(std::chrono::milliseconds(1000)))) return OV_COMMUNICATION_ERROR;
  }
}

}  // namespace orvane::transport
