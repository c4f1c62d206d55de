/*
 * Converts tick counts to ISO text and back by splitting them into a day number, a time of day and
 * a fraction. Both directions shift the day number between the 1601 epoch of the ticks and the
 * 1970 epoch of the two calendar helpers, which are inverses of each other. Text is read at fixed
 * positions, and its fields are range-checked before the calendar arithmetic.
 */
#include "json/timestamp_text.h"

#include <cstdio>

namespace orvane::json {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Proleptic Gregorian calendar, days relative to 1970-01-01 (H. Hinnant's
// public-domain algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so a leap day is the last day of its year. For 1970-01-01, y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Subtracting 146096 makes the truncating division round down for a negative z, so doe stays
  // within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool digits(std::string_view text, size_t at, size_t count, unsigned& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<std::string> timestampToText(uint64_t ticks) {
  const uint64_t seconds = ticks / kTicksPerSecond;
  const auto days = static_cast<int64_t>(seconds / kSecondsPerDay);
  const auto inDay = static_cast<unsigned>(seconds % kSecondsPerDay);
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days - kDays1601To1970, y, m, d);
  if (y > 9999) return std::nullopt;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%07uZ", static_cast<int>(y), m, d, inDay / 3600,
                inDay / 60 % 60, inDay % 60, static_cast<unsigned>(ticks % kTicksPerSecond));
  return std::string(text);
}

std::optional<uint64_t> timestampFromText(std::string_view text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The shortest form, without a fraction, has 20 characters, so the size test also makes text[19]
  // readable below.
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
    return std::nullopt;
  size_t at = 19;
  uint64_t fraction = 0;
  if (text[at] == '.') {
    size_t count = 0;
    // A long run of digits may wrap `fraction`, but the count then rejects the text.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count)
      fraction = fraction * 10 + static_cast<uint64_t>(text[at] - '0');
    if (count == 0 || count > 7) return std::nullopt;
    // Scales to ticks: ".5" is read as 5 and becomes 5000000.
    for (; count < 7; ++count) fraction *= 10;
  }
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  // The month must be tested before daysInMonth, which indexes its table with m - 1.
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  const int64_t days = daysFromCivil(year, month, day) + kDays1601To1970;
  const auto seconds = static_cast<uint64_t>(days) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return seconds * kTicksPerSecond + fraction;
}

}  // namespace orvane::json
