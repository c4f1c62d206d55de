#include "transport/connector.h"

#include <openssl/crypto.h>

#include "transport/socket_stream.h"
#include "transport/tcp_connect.h"
#include "transport/tls_stream.h"

namespace orvane::transport {

OvResult IpcConnector::connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                               std::string& token) const {
  auto socket = std::make_unique<SocketStream>();
  const OvResult result = connectToBroker(socketPath_, role, instance, deadline, *socket, token, trustedUids_);
  if (ovIsGood(result)) out = std::move(socket);
  return result;
}

TlsConnector::~TlsConnector() {
  std::string& password = endpoint_.credentials.password;
  OPENSSL_cleanse(password.data(), password.size());
}

OvResult TlsConnector::connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                               std::string& token) const {
  SocketStream socket;
  OvResult result = connectTcp(endpoint_.host, endpoint_.port, deadline, socket);
  if (ovIsBad(result)) return result;
  std::unique_ptr<TlsStream> stream;
  result = TlsStream::connect(std::move(socket), endpoint_.context, endpoint_.host, endpoint_.checkHostName, deadline,
                              stream);
  if (ovIsGood(result)) result = performHello(*stream, role, instance, &endpoint_.credentials, deadline, token);
  if (ovIsGood(result)) out = std::move(stream);
  return result;
}

}  // namespace orvane::transport
