// Salted, memory-hard password hashes (scrypt, through OpenSSL). A users
// file holds these, never a password.
//
// Text form: "scrypt:LOG2N:R:P:SALT:HASH" with SALT (16 bytes) and HASH
// (32 bytes) in hex. New hashes use N = 2^15, r = 8, p = 1: 32 MiB and
// some tens of milliseconds per check, which is what makes guessing from a
// stolen file expensive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::security {

struct PasswordHash {
  uint32_t log2N = 15;
  uint32_t r = 8;
  uint32_t p = 1;
  std::array<uint8_t, 16> salt{};
  std::array<uint8_t, 32> hash{};
};

// A fresh random salt with the default cost. False only when OpenSSL fails.
bool hashPassword(std::string_view password, PasswordHash& out);
// Constant-time comparison of the derived hash.
bool verifyPassword(const PasswordHash& stored, std::string_view password);

std::string formatPasswordHash(const PasswordHash& hash);
// False for malformed text or a cost outside what we accept (2^10..2^20,
// r 1..32, p 1..16), which a tampered file could otherwise make huge.
bool parsePasswordHash(std::string_view text, PasswordHash& out);

}  // namespace orvane::security
