// TLS contexts: TLS 1.3 only, on both sides.
//
// A client trusts a broker by one of two means: the SHA-256 fingerprint of
// the broker's certificate (pinned; the certificate must also be within its
// validity) or a CA file (the usual chain, validity and host name checks).
// A client given neither has no way to tell the broker from an impostor,
// so no context is made for it.
#pragma once

#include <asio/ssl/context.hpp>
#include <memory>
#include <optional>
#include <string>

#include "middleware/ov_result.h"
#include "security/certificate.h"

namespace orvane::transport {

struct TlsTrust {
  std::optional<security::Fingerprint> fingerprint;
  std::string caFile;
  bool any() const { return fingerprint.has_value() || !caFile.empty(); }
};

using TlsContextPtr = std::shared_ptr<asio::ssl::context>;

// Null, with `error` set, when the trust is empty or the CA file unusable.
TlsContextPtr makeClientContext(const TlsTrust& trust, std::string& error);
// OV_OK with `out` set; a bad code, with `error` set, when the files are not
// the broker's own (security/own_file.h: they are read as checked), are
// unusable or do not match.
OvResult makeServerContext(const std::string& certificatePath, const std::string& keyPath, TlsContextPtr& out,
                           std::string& error);

}  // namespace orvane::transport
