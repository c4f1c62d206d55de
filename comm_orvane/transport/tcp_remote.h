// The remote string of a broker on TCP:
//
//   tcp://USER:PASSWORD@HOST:PORT?fingerprint=SHA256[&requestTimeout=MS][&spinUs=US]
//   tcp://USER:PASSWORD@HOST:PORT?ca=/path/to/ca.pem[&requestTimeout=MS][&spinUs=US]
//
// USER and PASSWORD are percent-decoded (so "%40" is "@"), as are option
// values. HOST is a name, an IPv4 address or a bracketed IPv6 address.
// The broker is trusted through its certificate's SHA-256 fingerprint
// (64 hex digits, ':' between pairs allowed) or a CA file; a remote with
// neither, or without a user and a password, is refused: there would be
// no way to know the broker, or no login to give it.
#pragma once

#include <cstdint>
#include <string>

#include "transport/connector.h"
#include "transport/handshake.h"
#include "transport/remote_options.h"
#include "transport/tls_context.h"

namespace orvane::transport {

struct TcpRemote {
  std::string host;
  uint16_t port = 0;
  Credentials credentials;
  TlsTrust trust;
  RemoteOptions settings;
  // Wipes the password.
  ~TcpRemote();
};

// False for anything that is not a complete, usable tcp:// remote.
bool parseTcpRemote(const std::string& remote, TcpRemote& out);

// The connector for a parsed remote; null when its TLS context cannot be
// made (an unreadable CA file).
ConnectorPtr makeTcpConnector(const TcpRemote& remote);

}  // namespace orvane::transport
