/*
 * Formats refused requests into warnings and limits how many are written per time window, for all
 * connections together.
 */
#include "broker/refusal_log.h"

#include "broker/log_text.h"

namespace orvane::broker {

void RefusalLog::note(uint64_t connection, std::string_view who, const char* operation, std::string_view address,
                      Clock::time_point now) {
  if (!log_.enabled(LogLevel::Warning)) return;
  // A window opens with the first refusal after the last one ran out, not on a fixed beat. Of 25
  // refusals within 3 seconds, 20 are written and 5 counted.
  if (now - windowStart_ >= kWindow) {
    windowStart_ = now;
    written_ = 0;
  }
  if (written_ >= kLinesPerWindow) {
    ++omitted_;
    return;
  }
  ++written_;
  std::string line = connectionName(connection) + ": " + printable(who) + " may not " + operation + " '" +
                     printable(address) + "': OV_PERMISSION_DENIED";
  if (omitted_ != 0) {
    line += " (" + std::to_string(omitted_) + " refusals before were not logged)";
    omitted_ = 0;
  }
  log_.write(LogLevel::Warning, [&] { return std::move(line); });
}

}  // namespace orvane::broker
