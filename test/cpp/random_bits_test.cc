#include "addon/random_bits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace {

// The type tags come from here: a generator that repeated itself would give
// two copies of the module the same tags, and two classes of one copy too.
TEST(RandomBits, NoTwoDrawsAlike) {
  constexpr int kDraws = 256;
  std::set<std::array<uint64_t, 2>> seen;
  std::set<uint64_t> halves;
  for (int i = 0; i < kDraws; ++i) {
    const std::array<uint64_t, 2> bits = addon::randomBits128();
    seen.insert(bits);
    halves.insert(bits[0]);
    halves.insert(bits[1]);
  }
  EXPECT_EQ(seen.size(), size_t{kDraws});
  // Both halves are drawn: neither stays fixed while the other varies.
  EXPECT_EQ(halves.size(), size_t{2 * kDraws});
}

}  // namespace
