#include "transport/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <utility>

#include "security/own_file.h"

namespace orvane::transport {
namespace {

// TLS 1.3 only, and read-ahead: one recv takes a whole record (not its
// header, then its body) and whatever records follow it. Readers must
// then ask OpenSSL (SSL_has_pending) before waiting on the socket.
void applyCommonSettings(asio::ssl::context& context) {
  SSL_CTX* native = context.native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_read_ahead(native, 1);
}

}  // namespace

TlsContextPtr makeClientContext(const TlsTrust& trust, std::string& error) {
  if (!trust.any()) {
    error = "neither a certificate fingerprint nor a CA file to verify the broker with";
    return nullptr;
  }
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  applyCommonSettings(*context);
  std::error_code failure;
  if (trust.fingerprint) {
    // The pinned leaf decides alone: chain errors of a self-signed
    // certificate do not matter, its fingerprint and validity do.
    const security::Fingerprint pinned = *trust.fingerprint;
    context->set_verify_mode(asio::ssl::verify_peer, failure);
    context->set_verify_callback(
        [pinned](bool, asio::ssl::verify_context& verify) {
          X509_STORE_CTX* store = verify.native_handle();
          if (X509_STORE_CTX_get_error_depth(store) > 0) return true;
          const X509* leaf = X509_STORE_CTX_get_current_cert(store);
          if (leaf == nullptr || !security::validNow(leaf)) return false;
          const security::Fingerprint seen = security::fingerprintOf(leaf);
          return CRYPTO_memcmp(seen.data(), pinned.data(), seen.size()) == 0;
        },
        failure);
  } else {
    context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, failure);
    if (!failure) context->load_verify_file(trust.caFile, failure);
  }
  if (failure) {
    error = "TLS client setup failed: " + failure.message();
    return nullptr;
  }
  return context;
}

OvResult makeServerContext(const std::string& certificatePath, const std::string& keyPath, TlsContextPtr& out,
                           std::string& error) {
  std::string certificatePem;
  std::string keyPem;
  OvResult result = security::readOwnFile(certificatePath, certificatePem, error);
  if (ovIsGood(result)) result = security::readOwnFile(keyPath, keyPem, error);
  if (ovIsBad(result)) return result;
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  applyCommonSettings(*context);
  // No session resumption: nothing to gain for long-lived connections, and
  // no tickets to send after every handshake.
  SSL_CTX_set_num_tickets(context->native_handle(), 0);
  std::error_code failure;
  context->use_certificate_chain(asio::buffer(certificatePem), failure);
  if (!failure) context->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem, failure);
  OPENSSL_cleanse(keyPem.data(), keyPem.size());
  if (failure) {
    error = "cannot use certificate " + certificatePath + " with key " + keyPath + ": " + failure.message();
    return OV_INVALID_CONFIGURATION;
  }
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    ERR_clear_error();
    error = "key " + keyPath + " does not belong to certificate " + certificatePath;
    return OV_INVALID_CONFIGURATION;
  }
  out = std::move(context);
  return OV_OK;
}

}  // namespace orvane::transport
