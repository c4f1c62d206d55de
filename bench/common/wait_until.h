// Polls a condition with a bound, for peers that connect in the background.
#pragma once

#include <chrono>
#include <thread>

namespace bench {

template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace bench
