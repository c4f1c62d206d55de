#include "transport/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace orvane::transport {

void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

namespace {

OvResult connectOne(const addrinfo& address, Deadline deadline, SocketStream& out) {
  SocketStream socket(::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket.isOpen()) return OV_RESOURCE_UNAVAILABLE;
  if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return OV_CLIENT_NOT_CONNECTED;
    if (!waitFor(socket.fd(), POLLOUT, deadline)) return OV_TIMEOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return OV_CLIENT_NOT_CONNECTED;
    }
  }
  setNoDelay(socket.fd());
  out = std::move(socket);
  return OV_OK;
}

}  // namespace

OvResult connectTcp(const std::string& host, uint16_t port, Deadline deadline, SocketStream& out) {
  out.close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return OV_CLIENT_NOT_CONNECTED;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  OvResult result = OV_CLIENT_NOT_CONNECTED;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    result = connectOne(*address, deadline, out);
    if (ovIsGood(result) || result == OV_TIMEOUT) break;
  }
  return result;
}

}  // namespace orvane::transport
