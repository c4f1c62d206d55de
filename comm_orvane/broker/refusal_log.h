// The log of requests the rules refused: who, which operation, which
// address; never a value or a password. A peer that keeps trying what it
// may not do would fill the log, so at most kLinesPerWindow lines are
// written per window; the first line after a full window says how many
// were left out.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "broker/broker_log.h"

namespace orvane::broker {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t kLinesPerWindow = 20;
  static constexpr std::chrono::seconds kWindow{10};

  explicit RefusalLog(const BrokerLog& log) : log_(log) {}
  void note(uint64_t connection, std::string_view who, const char* operation, std::string_view address,
            Clock::time_point now = Clock::now());

 private:
  const BrokerLog& log_;
  Clock::time_point windowStart_{};
  uint32_t written_ = 0;
  uint64_t omitted_ = 0;
};

}  // namespace orvane::broker
