// Timestamps (100 ns ticks since 1601-01-01 UTC) as ISO 8601 text with
// seven fraction digits, "2024-05-06T07:08:09.1234567Z". Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::json {

// Nothing for ticks past the year 9999, which have no four-digit year.
std::optional<std::string> timestampToText(uint64_t ticks);
// Exactly the form above, with 0 to 7 fraction digits (or none and no dot);
// nothing for any other text or a time before 1601 or after 9999.
std::optional<uint64_t> timestampFromText(std::string_view text);

}  // namespace orvane::json
