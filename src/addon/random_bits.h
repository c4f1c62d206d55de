// Random bits from the kernel, for values that must differ between copies of
// the module (type tags). Pure apart from the kernel's generator; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace addon {

// 128 bits from getrandom. Without it, still different per copy of the
// module (its own data address, the time) and per call (a count).
std::array<uint64_t, 2> randomBits128();

}  // namespace addon
