/*
 * Derives scrypt hashes from passwords and converts them to and from a colon-separated text form.
 * Hashing and verifying share derive, which takes cost and salt from the PasswordHash itself, so a
 * stored hash is checked at the cost it was made with even if the defaults change later.
 */
#include "security/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace orvane::security {
namespace {

bool derive(const PasswordHash& parameters, std::string_view password, std::array<uint8_t, 32>& out) {
  // With log2N 15, r 8 and p 1 this is 32 MiB plus 1 MiB of headroom. OpenSSL refuses to run when
  // the need exceeds the limit it is given, so the limit has to grow with the parameters. The
  // 64-bit `n` keeps the product from overflowing at the largest cost parsePasswordHash accepts.
  const uint64_t n = uint64_t{1} << parameters.log2N;
  // scrypt needs 128 * N * r * p bytes and a little more.
  const uint64_t memory = 128 * n * parameters.r * parameters.p + (1u << 20);
  return EVP_PBE_scrypt(password.data(), password.size(), parameters.salt.data(), parameters.salt.size(), n,
                        parameters.r, parameters.p, memory, out.data(), out.size()) == 1;
}

template <size_t N>
std::string toHex(const std::array<uint8_t, N>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

template <size_t N>
bool fromHex(std::string_view text, std::array<uint8_t, N>& out) {
  if (text.size() != 2 * N) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits are rejected; toHex writes lower case.
    return -1;
  };
  for (size_t i = 0; i < N; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool parseSmall(std::string_view text, uint32_t low, uint32_t high, uint32_t& out) {
  // At most three digits means at most 999, so the sum cannot overflow. `out` changes only when
  // the value is in range.
  if (text.empty() || text.size() > 3) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool hashPassword(std::string_view password, PasswordHash& out) {
  // Restores the default cost, whatever `out` held before, because derive reads its parameters
  // from it.
  out = PasswordHash{};
  if (RAND_bytes(out.salt.data(), static_cast<int>(out.salt.size())) != 1) return false;
  return derive(out, password, out.hash);
}

bool verifyPassword(const PasswordHash& stored, std::string_view password) {
  std::array<uint8_t, 32> derived{};
  const bool ok = derive(stored, password, derived) && CRYPTO_memcmp(derived.data(), stored.hash.data(), 32) == 0;
  // OPENSSL_cleanse is used since a compiler may drop an ordinary memset on a buffer that is not
  // read again.
  OPENSSL_cleanse(derived.data(), derived.size());
  return ok;
}

std::string formatPasswordHash(const PasswordHash& hash) {
  return "scrypt:" + std::to_string(hash.log2N) + ":" + std::to_string(hash.r) + ":" + std::to_string(hash.p) + ":" +
         toHex(hash.salt) + ":" + toHex(hash.hash);
}

bool parsePasswordHash(std::string_view text, PasswordHash& out) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  PasswordHash parsed;
  if (fields.size() != 6 || fields[0] != "scrypt" || !parseSmall(fields[1], 10, 20, parsed.log2N) ||
      !parseSmall(fields[2], 1, 32, parsed.r) || !parseSmall(fields[3], 1, 16, parsed.p) ||
      !fromHex(fields[4], parsed.salt) || !fromHex(fields[5], parsed.hash)) {
    return false;
  }
  // Assigned only after every field has passed, so malformed text leaves the caller's value
  // unchanged.
  out = parsed;
  return true;
}

}  // namespace orvane::security
