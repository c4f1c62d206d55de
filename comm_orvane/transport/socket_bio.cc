/*
 * Lets OpenSSL read and write a socket through callbacks. newSocketBio stores the descriptor
 * itself in the BIO's data pointer, where the callbacks find it; the BIOs share one method table.
 * A read or write returns 1 with a count, or 0, and then the retry flags tell a wait from a
 * failure.
 */
#include "transport/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>

namespace orvane::transport {
namespace {

int descriptorOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int writeSocket(BIO* bio, const char* data, size_t size, size_t* written) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(descriptorOf(bio), data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    *written = static_cast<size_t>(n);
    return 1;
  }
  // Without the retry flag OpenSSL would take a full send buffer for a fatal error.
  if (retryable(errno)) BIO_set_retry_write(bio);
  return 0;
}

int readSocket(BIO* bio, char* data, size_t size, size_t* got) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(descriptorOf(bio), data, size, 0);
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return 1;
  }
  if (n < 0 && retryable(errno)) BIO_set_retry_read(bio);
  // Remembered for the BIO_CTRL_EOF query below, which tells an orderly close from an error.
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return 0;
}

long control(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is buffered here
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

int create(BIO* bio) {
  // OpenSSL refuses reads and writes on a BIO not marked initialised.
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socketMethod() {
  // Built once, on first use; a null result is kept too, so later calls fail as well.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "orvane socket");
    if (made == nullptr) return made;
    BIO_meth_set_write_ex(made, writeSocket);
    BIO_meth_set_read_ex(made, readSocket);
    BIO_meth_set_ctrl(made, control);
    BIO_meth_set_create(made, create);
    return made;
  }();
  return method;
}

}  // namespace

BIO* newSocketBio(int fd) {
  const BIO_METHOD* method = socketMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return bio;
}

}  // namespace orvane::transport
