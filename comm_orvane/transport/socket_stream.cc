/*
 * Gives non-blocking sockets blocking calls with a deadline. Writing tries the socket first and
 * polls only when it is full; readSome polls before each recv, and readAvailable never waits. An
 * interrupted call is repeated against the same absolute deadline, so signals do not lengthen a
 * wait.
 */
#include "transport/socket_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace orvane::transport {
namespace {

// Never negative, since poll() takes a negative timeout as "wait forever". A deadline already past
// gives 0, which still checks readiness once.
int remainingMs(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

bool waitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remainingMs(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}

bool Stream::peerClosed() const {
  const int descriptor = fd();
  if (descriptor < 0) return true;
  // POLLHUP and POLLERR are reported without being asked for. Polling consumes no input, so unread
  // bytes stay for the next read.
  pollfd p{descriptor, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void SocketStream::shutdown() {
  // The descriptor stays open, so its number cannot be reused while another thread still waits on
  // it.
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

OvResult SocketStream::connect(const std::string& path, Deadline deadline, SocketStream& out) {
  out.close();
  sockaddr_un address{};
  // Equal length is refused too, because the copy below includes the final NUL.
  if (path.size() >= sizeof(address.sun_path)) return OV_CLIENT_NOT_CONNECTED;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  SocketStream socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.isOpen()) return OV_RESOURCE_UNAVAILABLE;
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A Unix socket connects at once or fails; EAGAIN means the listen
    // backlog is full, worth one bounded retry.
    if (errno != EAGAIN && errno != EINPROGRESS) return OV_CLIENT_NOT_CONNECTED;
    if (!waitFor(socket.fd(), POLLOUT, deadline)) return OV_TIMEOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      if (error == EAGAIN && Clock::now() < deadline) return connect(path, deadline, out);
      return OV_CLIENT_NOT_CONNECTED;
    }
  }
  // `out` was closed at the start and is filled only here, so a failed connect leaves it closed.
  out = std::move(socket);
  return OV_OK;
}

OvResult writeAllTo(int fd, iovec* pieces, int count, Deadline deadline) {
  if (fd < 0) return OV_COMMUNICATION_ERROR;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    // sendmsg() refuses more than IOV_MAX pieces; the rest go in later rounds.
    message.msg_iovlen = static_cast<size_t>(count > IOV_MAX ? IOV_MAX : count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return OV_COMMUNICATION_ERROR;
      if (!waitFor(fd, POLLOUT, deadline)) return OV_TIMEOUT;
      continue;
    }
    size_t written = static_cast<size_t>(n);
    // Drops the pieces sent in full, then trims the one cut short, changing the caller's array.
    // With pieces of 10 and 20 bytes and 15 sent, the first goes and the second starts 5 bytes in
    // with 15 left.
    while (count > 0 && written >= pieces->iov_len) {
      written -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + written;
      pieces->iov_len -= written;
    }
  }
  return OV_OK;
}

OvResult SocketStream::writeAll(iovec* pieces, int count, Deadline deadline) {
  return writeAllTo(fd_.get(), pieces, count, deadline);
}

OvResult SocketStream::readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) {
  got = 0;
  if (!fd_.valid()) return OV_COMMUNICATION_ERROR;
  auto* bytes = static_cast<uint8_t*>(data);
  while (got < minimum) {
    if (!waitFor(fd_.get(), POLLIN, deadline)) return OV_TIMEOUT;
    // Takes whatever fits, so `got` may exceed `minimum`. `minimum` must not exceed `capacity`: a
    // full buffer would ask for 0 bytes, and a result of 0 counts as the peer's close. After a
    // timeout, `got` still tells how many bytes arrived.
    const ssize_t n = ::recv(fd_.get(), bytes + got, capacity - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return OV_COMMUNICATION_ERROR;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return OV_COMMUNICATION_ERROR;
  }
  return OV_OK;
}

OvResult SocketStream::readAvailable(void* data, size_t capacity, size_t& got) {
  got = 0;
  if (!fd_.valid()) return OV_COMMUNICATION_ERROR;
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), data, capacity, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return OV_OK;
    }
    if (n == 0) return OV_COMMUNICATION_ERROR;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? OV_WOULD_BLOCK : OV_COMMUNICATION_ERROR;
  }
}

}  // namespace orvane::transport
