/*
 * Repeats getrandom until all 16 bytes are filled, resuming after a short read or EINTR; any other
 * error drops the partial bytes and takes the fallback pair.
 */
#include "addon/random_bits.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>

namespace addon {

std::array<uint64_t, 2> randomBits128() {
  std::array<uint64_t, 2> bits{};
  auto* bytes = reinterpret_cast<unsigned char*>(bits.data());
  size_t filled = 0;
  while (filled < sizeof(bits)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(bits) - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == sizeof(bits)) return bits;
  static const char here = 0;
  static std::atomic<uint64_t> drawn{0};
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&here));
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The atomic count keeps the second word distinct between concurrent calls even when the clock
  // reads the same.
  return {address ^ now, ++drawn};
}

}  // namespace addon
