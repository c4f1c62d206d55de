// The login that the TCP fuzz target's broker accepts and that its recorded
// seeds carry: one user whose hash has the lowest cost a users file accepts
// (2^10, r = 1, p = 1), so that a check takes far less than a millisecond
// and the fuzzer spends its time on the broker. Only this file is cheap: the
// default cost of new hashes is untouched.
#pragma once

#include <string>

namespace orvane::fuzz {

inline constexpr char kFuzzUser[] = "fuzzer";
inline constexpr char kFuzzPassword[] = "fuzz-password";

// Writes a users file (mode 0600) holding kFuzzUser; false on failure.
bool writeFuzzUsersFile(const std::string& path);

}  // namespace orvane::fuzz
