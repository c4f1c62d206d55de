#include "addon/tagged_class.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace addon {

napi_type_tag drawTypeTag() {
  napi_type_tag tag{};
  auto* bytes = reinterpret_cast<unsigned char*>(&tag);
  size_t filled = 0;
  while (filled < sizeof(tag)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(tag) - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled == sizeof(tag)) return tag;
  // Without getrandom the tags still differ between copies of the module
  // (each copy's own data address and load time) and between classes (the
  // count of tags drawn).
  static const char here = 0;
  static uint64_t drawn = 0;  // static initialisation runs on one thread
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&here));
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return napi_type_tag{address ^ now, ++drawn};
}

}  // namespace addon
