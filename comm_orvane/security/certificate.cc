/*
 * Creates, stores and reads X.509 certificates, and turns their SHA-256 digests into text and
 * back. ensureBrokerCertificate looks for the two files and, only when both are missing, passes a
 * default request to generateCertificate and the result to writeCertificateFiles. Keys and
 * certificates are held in owning pointers, so an early return frees them. The functions that
 * return an OvResult explain a failure in `error`.
 */
#include "security/certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "security/own_file.h"

namespace orvane::security {
namespace {

// Reports the oldest queued OpenSSL error and drops the rest, so that a later failure is not
// explained by a leftover of this one.
std::string opensslError(const char* what) {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return std::string(what) + ": " + text;
}

bool isIpAddress(const std::string& name) {
  uint8_t address[16];
  return ::inet_pton(AF_INET, name.c_str(), address) == 1 || ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The context lets OpenSSL derive values from the certificates: "hash" is computed from the
// subject's public key and "keyid" is taken from the issuer. The public key must therefore be set
// before this is called.
bool addExtension(X509* certificate, const X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, const_cast<X509*>(issuer), certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy, so ours is freed whether or not it was added.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link counts as an existing file.
  return ::lstat(path.c_str(), &info) == 0;
}

// PEM into a file created new with `mode`.
template <typename Write>
OvResult writePem(const std::string& path, mode_t mode, Write write, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  // Once fdopen succeeds the FILE owns the descriptor and fclose closes it; only when it fails is
  // the descriptor closed directly.
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    error = "cannot write " + path;
    return OV_FAILED;
  }
  const bool written = write(file);
  // Buffered bytes may reach the file only in fclose, so a full disk can show up here first. If
  // either step fails, the partial file is removed: O_EXCL would make the next try fail on it.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    error = "cannot write " + path;
    return OV_FAILED;
  }
  return OV_OK;
}

}  // namespace

OvResult generateCertificate(const CertificateRequest& request, KeyAndCertificate& out, std::string& error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertificatePtr certificate(X509_new());
  if (key == nullptr || certificate == nullptr) {
    error = opensslError("key generation failed");
    return OV_FAILED;
  }
  X509* cert = certificate.get();
  // The field counts from zero: 2 means version 3, which extensions need.
  X509_set_version(cert, 2);
  uint8_t serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert), request.notBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), request.notAfterSeconds);
  X509_set_pubkey(cert, key.get());
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0);
  // Without an issuer the new certificate names itself as issuer and is signed with its own key.
  // The two fields are tested separately, so a caller must set both or neither.
  const X509* issuer = request.issuerCertificate != nullptr ? request.issuerCertificate : cert;
  EVP_PKEY* signer = request.issuerKey != nullptr ? request.issuerKey : key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  std::string names;
  for (const std::string& name : request.names) {
    if (!names.empty()) names += ",";
    names += (isIpAddress(name) ? "IP:" : "DNS:") + name;
  }
  bool extended =
      addExtension(cert, issuer, NID_basic_constraints, request.isAuthority ? "critical,CA:TRUE" : "CA:FALSE") &&
      addExtension(cert, issuer, NID_subject_key_identifier, "hash");
  if (extended && request.issuerCertificate != nullptr) {
    extended = addExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  }
  if (extended && request.isAuthority)
    extended = addExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (extended && !names.empty()) extended = addExtension(cert, issuer, NID_subject_alt_name, names);
  // Signing comes last because the signature covers the names, dates and extensions set above.
  // X509_sign returns the signature's size, or 0 on failure.
  if (!extended || X509_sign(cert, signer, EVP_sha256()) == 0) {
    error = opensslError("certificate generation failed");
    return OV_FAILED;
  }
  // `out` is touched only here, so a failed call leaves the caller's pair as it was.
  out.key = std::move(key);
  out.certificate = std::move(certificate);
  return OV_OK;
}

OvResult writeCertificateFiles(const KeyAndCertificate& pair, const std::string& certificatePath,
                               const std::string& keyPath, std::string& error) {
  // The key is written first. If the certificate then fails, that key is removed again: left
  // alone, it would make the next ensureBrokerCertificate refuse the half pair.
  OvResult result = writePem(
      keyPath, 0600,
      [&](FILE* file) {
        return PEM_write_PrivateKey(file, pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
      },
      error);
  if (ovIsBad(result)) return result;
  result = writePem(
      certificatePath, 0644, [&](FILE* file) { return PEM_write_X509(file, pair.certificate.get()) == 1; }, error);
  if (ovIsBad(result)) ::unlink(keyPath.c_str());
  return result;
}

OvResult ensureBrokerCertificate(const std::string& certificatePath, const std::string& keyPath, bool& generated,
                                 std::string& error) {
  generated = false;
  const bool haveCertificate = fileExists(certificatePath);
  const bool haveKey = fileExists(keyPath);
  if (haveCertificate != haveKey) {
    error = "certificate " + certificatePath + " and key " + keyPath + " must both exist or both be missing";
    return OV_INVALID_CONFIGURATION;
  }
  // An existing pair is accepted on the key's mode alone; neither file is parsed here. 0600 & 077
  // is 0 and passes, while 0640 leaves 040 and is refused.
  if (haveKey) {
    struct stat info {};
    if (::stat(keyPath.c_str(), &info) != 0 || (info.st_mode & 077) != 0) {
      error = "key file " + keyPath + " must be readable by its owner only (mode 0600)";
      return OV_PERMISSION_DENIED;
    }
    return OV_OK;
  }
  KeyAndCertificate pair;
  OvResult result = generateCertificate(CertificateRequest{}, pair, error);
  if (ovIsGood(result)) result = writeCertificateFiles(pair, certificatePath, keyPath, error);
  generated = ovIsGood(result);
  return result;
}

OvResult readCertificateFile(const std::string& path, CertificatePtr& out, std::string& error) {
  std::string pem;
  const OvResult result = readOwnFile(path, pem, error);
  if (ovIsBad(result)) return result;
  // The BIO reads straight from `pem` without copying it, so `pem` is declared first and outlives
  // it.
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      &BIO_free);
  if (bio != nullptr) out.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (bio == nullptr || out == nullptr) {
    error = opensslError(("not a PEM certificate: " + path).c_str());
    return OV_INVALID_CONFIGURATION;
  }
  return OV_OK;
}

Fingerprint fingerprintOf(const X509* certificate) {
  Fingerprint fingerprint{};
  unsigned int length = 0;
  X509_digest(certificate, EVP_sha256(), fingerprint.data(), &length);
  return fingerprint;
}

// X509_cmp_current_time is negative for a time that has passed, positive for one to come and 0 for
// one it cannot read, so an unreadable date counts as not valid.
bool validNow(const X509* certificate) {
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

std::string formatFingerprint(const Fingerprint& fingerprint) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : fingerprint) {
    if (!text.empty()) text += ':';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

bool parseFingerprint(std::string_view text, Fingerprint& out) {
  constexpr std::string_view kPrefix = "sha256:";
  if (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The length alone picks the form: 32 pairs with 31 colons are 95 characters, without colons 64.
  // This check also keeps the indexes below in range.
  const bool colons = text.size() == 3 * out.size() - 1;
  if (!colons && text.size() != 2 * out.size()) return false;
  size_t at = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // With colons, `at` is 2 when i is 1 and 5 when i is 2; the colon is stepped over before its
    // pair is read. A failure at this point leaves the earlier bytes already stored in `out`.
    if (colons && i > 0 && text[at++] != ':') return false;
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high * 16 + low);
    at += 2;
  }
  return true;
}

}  // namespace orvane::security
