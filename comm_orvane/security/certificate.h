// Broker certificates: generating a key and a certificate (self-signed, or
// signed by a given issuer for a private CA), writing them with the key
// readable only by its owner, and SHA-256 fingerprints, which clients pin.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "middleware/ov_result.h"

namespace orvane::security {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertificatePtr = std::unique_ptr<X509, CertificateDeleter>;

// SHA-256 of the certificate's DER encoding.
using Fingerprint = std::array<uint8_t, 32>;

struct CertificateRequest {
  std::string commonName = "orvane-broker";
  // Subject alternative names: IP addresses and DNS names.
  std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
  // Validity window relative to now, in seconds.
  long notBeforeSeconds = -3600;
  long notAfterSeconds = 10L * 365 * 24 * 3600;
  bool isAuthority = false;
  // Signed by this issuer; self-signed when null.
  const X509* issuerCertificate = nullptr;
  EVP_PKEY* issuerKey = nullptr;
};

struct KeyAndCertificate {
  KeyPtr key;
  CertificatePtr certificate;
};

// An ECDSA P-256 key and its certificate.
OvResult generateCertificate(const CertificateRequest& request, KeyAndCertificate& out, std::string& error);

// Writes both as PEM; the key file is created new with mode 0600 (an
// existing file is refused rather than overwritten).
OvResult writeCertificateFiles(const KeyAndCertificate& pair, const std::string& certificatePath,
                               const std::string& keyPath, std::string& error);

// The broker's start: when neither file exists, generates a self-signed
// pair and writes it (`generated` then true). One file without the other
// is refused, as is a key file that group or others may read.
OvResult ensureBrokerCertificate(const std::string& certificatePath, const std::string& keyPath, bool& generated,
                                 std::string& error);

// The first certificate of a PEM file that must be the process user's own
// (own_file.h).
OvResult readCertificateFile(const std::string& path, CertificatePtr& out, std::string& error);
Fingerprint fingerprintOf(const X509* certificate);
// True when the current time lies within the certificate's validity.
bool validNow(const X509* certificate);

// "AB:CD:..." (32 pairs of upper-case hex digits).
std::string formatFingerprint(const Fingerprint& fingerprint);
// Accepts 64 hex digits, in either case, with or without ':' between pairs
// and an optional "sha256:" prefix.
bool parseFingerprint(std::string_view text, Fingerprint& out);

}  // namespace orvane::security
