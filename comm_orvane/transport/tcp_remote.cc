#include "transport/tcp_remote.h"

#include <openssl/crypto.h>

#include <string_view>

#include "transport/host_port.h"
#include "transport/query_items.h"
#include "transport/remote_login.h"

namespace orvane::transport {
namespace {

bool parseOptions(std::string_view list, TcpRemote& out) {
  return forEachQueryItem(list, [&](std::string_view key, std::string_view encoded) {
    std::string value;
    if (!percentDecode(encoded, value)) return false;
    if (key == "fingerprint") {
      security::Fingerprint fingerprint;
      if (out.trust.fingerprint || !security::parseFingerprint(value, fingerprint)) return false;
      out.trust.fingerprint = fingerprint;
      return true;
    }
    if (key == "ca") {
      if (!out.trust.caFile.empty() || value.empty()) return false;
      out.trust.caFile = value;
      return true;
    }
    if (key == "requestTimeout")
      return ovIsGood(parseCallOptions("requestTimeout=" + value, out.settings.requestTimeoutMs));
    if (key == "spinUs") return parseSpinUs(value, out.settings.spinUs);
    return false;
  });
}

}  // namespace

TcpRemote::~TcpRemote() {
  std::string& password = credentials.password;
  OPENSSL_cleanse(password.data(), password.size());
}

bool parseTcpRemote(const std::string& remote, TcpRemote& out) {
  constexpr std::string_view kScheme = "tcp://";
  std::string_view text(remote);
  if (text.substr(0, kScheme.size()) != kScheme) return false;
  text.remove_prefix(kScheme.size());
  const size_t query = text.find('?');
  const std::string_view authority = text.substr(0, query);
  // The password may hold '@' only percent-encoded, so the last '@' ends it.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos || !parseRemoteLogin(authority.substr(0, at), out.credentials)) return false;
  if (!parseHostPort(authority.substr(at + 1), false, out.host, out.port)) return false;
  out.settings.spinUs = kDefaultTlsSpinUs;
  if (query != std::string_view::npos && !parseOptions(text.substr(query + 1), out)) return false;
  // Both at once would leave it unclear which one decides.
  return out.trust.any() && !(out.trust.fingerprint && !out.trust.caFile.empty());
}

ConnectorPtr makeTcpConnector(const TcpRemote& remote) {
  std::string error;
  TlsEndpoint endpoint;
  endpoint.context = makeClientContext(remote.trust, error);
  if (endpoint.context == nullptr) return nullptr;
  endpoint.host = remote.host;
  endpoint.port = remote.port;
  endpoint.credentials = remote.credentials;
  endpoint.checkHostName = !remote.trust.caFile.empty();
  return std::make_shared<TlsConnector>(std::move(endpoint));
}

}  // namespace orvane::transport
