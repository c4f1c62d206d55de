/*
 * Makes one attempt to reach a broker, over a Unix socket or over TCP with TLS, and logs how it
 * ended. Both connectors build the stream locally and move it to `out` only after the hello has
 * succeeded, so a failed attempt leaves `out` untouched. Retrying is left to the caller.
 */
#include "transport/connector.h"

#include <openssl/crypto.h>

#include "transport/debug_log.h"
#include "transport/socket_stream.h"
#include "transport/tcp_connect.h"
#include "transport/tls_stream.h"

namespace orvane::transport {
namespace {

// "client connected to X" or "client could not connect to X: <why> (CODE)".
void logAttempt(PeerRole role, const std::string& target, std::string_view failedStep, OvResult result) {
  debugLog(roleName(role), [&] {
    std::string line(roleName(role));
    if (ovIsGood(result)) return line.append(" connected to ").append(target);
    line.append(" could not connect to ").append(target).append(": ");
    return line.append(failedStep).append(" (").append(ovResultName(result)).append(")");
  });
}

}  // namespace

OvResult IpcConnector::connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                               std::string& token) const {
  auto socket = std::make_unique<SocketStream>();
  // No user name means no login: the hello then carries no credentials and the broker goes by our
  // uid.
  const Credentials* login = login_.user.empty() ? nullptr : &login_;
  const OvResult result = connectToBroker(socketPath_, role, instance, deadline, *socket, token, trustedUids_, login);
  if (ovIsGood(result)) out = std::move(socket);
  logAttempt(role, "ipc://" + socketPath_, "no trusted broker answered", result);
  return result;
}

TlsConnector::~TlsConnector() {
  std::string& password = endpoint_.credentials.password;
  OPENSSL_cleanse(password.data(), password.size());
}

OvResult TlsConnector::connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                               std::string& token) const {
  // The password stays out of the log line as out of every other.
  const std::string target =
      "tcp://" + endpoint_.credentials.user + ":***@" + endpoint_.host + ":" + std::to_string(endpoint_.port);
  SocketStream socket;
  // The same deadline is passed to the TCP connect, the TLS handshake and the hello, so the steps
  // do not each get a fresh allowance.
  OvResult result = connectTcp(endpoint_.host, endpoint_.port, deadline, socket);
  if (ovIsBad(result)) {
    logAttempt(role, target, "nothing listening", result);
    return result;
  }
  std::unique_ptr<TlsStream> stream;
  // The TLS stream takes over the socket here, and `socket` must not be used afterwards.
  result = TlsStream::connect(std::move(socket), endpoint_.context, endpoint_.host, endpoint_.checkHostName, deadline,
                              stream);
  if (ovIsBad(result)) {
    logAttempt(role, target, "TLS handshake failed, certificate not trusted?", result);
    return result;
  }
  // The password is sent inside the TLS stream, and only once its handshake has succeeded.
  result = performHello(*stream, role, instance, &endpoint_.credentials, deadline, token);
  if (ovIsGood(result)) out = std::move(stream);
  // Tells a broker that answered with a refusal from one that gave no usable answer. The text is
  // passed on success too, where logAttempt ignores it.
  logAttempt(role, target, ovIsRefusal(result) ? "login refused" : "no answer to the hello", result);
  return result;
}

}  // namespace orvane::transport
