// Connecting a TCP socket to host:port within a deadline. Names are
// resolved with getaddrinfo (IPv4 and IPv6); every address is tried in
// turn. Nagle's algorithm is turned off: requests are small and a reply is
// awaited after each.
#pragma once

#include <cstdint>
#include <string>

#include "transport/socket_stream.h"

namespace orvane::transport {

// OV_OK; OV_CLIENT_NOT_CONNECTED when no address answers or the name does
// not resolve; OV_TIMEOUT.
OvResult connectTcp(const std::string& host, uint16_t port, Deadline deadline, SocketStream& out);

// Turns off Nagle's algorithm on a TCP descriptor.
void setNoDelay(int fd);

}  // namespace orvane::transport
