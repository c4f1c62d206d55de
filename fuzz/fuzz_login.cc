/*
 * Hashes the fixed password with a new random salt and writes one user:hash line to a newly
 * created file.
 */
#include "fuzz_login.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstring>

#include "security/password_hash.h"

namespace orvane::fuzz {

bool writeFuzzUsersFile(const std::string& path) {
  security::PasswordHash hash;
  // The cost is kept as an exponent: 1 << 10 gives scrypt N = 1024.
  hash.log2N = 10;
  hash.r = 1;
  hash.p = 1;
  if (RAND_bytes(hash.salt.data(), static_cast<int>(hash.salt.size())) != 1 ||
      EVP_PBE_scrypt(kFuzzPassword, std::strlen(kFuzzPassword), hash.salt.data(), hash.salt.size(),
                     uint64_t{1} << hash.log2N, hash.r, hash.p, 0, hash.hash.data(), hash.hash.size()) != 1) {
    return false;
  }
  const std::string text = std::string(kFuzzUser) + ":" + security::formatPasswordHash(hash) + "\n";
  ::unlink(path.c_str());
  // The mode applies only to a file that open creates, hence the unlink before and O_EXCL here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace orvane::fuzz
