/*
 * Opens listening and connecting Unix stream sockets and moves whole buffers over them. Setup
 * failures throw with the errno text, while the transfer helpers return false and leave the
 * descriptor open for its owner.
 */
#include "common/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too: with Linux's 108-byte sun_path, 107 characters is the
  // longest path.
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Fd listenUnix(const std::string& path) {
  const sockaddr_un address = unixAddress(path);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) throw systemError("socket");
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    throw systemError("bind " + path);
  if (::listen(fd.get(), 16) != 0) throw systemError("listen");
  return fd;
}

Fd connectUnix(const std::string& path, std::chrono::milliseconds patience) {
  const sockaddr_un address = unixAddress(path);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Each attempt gets a new socket; the failed one closes at the end of its iteration.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) throw systemError("socket");
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    // Checked after the attempt, so even a patience of zero tries once.
    if (std::chrono::steady_clock::now() >= deadline) throw systemError("connect " + path);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return where SIGPIPE could end the process.
    // A short send just advances the pointer and loops.
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readExact(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed. Bytes received before that are already in the buffer, so its
    // contents are partial after a false return.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace bench
