/*
 * Turns random bytes from the kernel into connection tokens and object ids. Both go through
 * fillRandom, which either fills the whole buffer or ends the process.
 */
#include "transport/auth_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace orvane::transport {

namespace {

void fillRandom(uint8_t* bytes, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      // A signal interrupted the call before any bytes came, so it is simply repeated.
      if (errno == EINTR) continue;
      // A token that is not random would be worse than no connection.
      std::abort();
    }
    filled += static_cast<size_t>(n);
  }
}

}  // namespace

uint64_t newInstanceId() {
  // Zero is drawn again, as it is not a valid id.
  uint64_t id = 0;
  while (id == 0) fillRandom(reinterpret_cast<uint8_t*>(&id), sizeof id);
  return id;
}

std::string newAuthToken() {
  uint8_t bytes[16];
  fillRandom(bytes, sizeof bytes);
  static const char digits[] = "0123456789abcdef";
  std::string token(2 * sizeof bytes, '0');
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // High half first: byte 0xa7 becomes "a7".
    token[2 * i] = digits[bytes[i] >> 4];
    token[2 * i + 1] = digits[bytes[i] & 15];
  }
  return token;
}

}  // namespace orvane::transport
