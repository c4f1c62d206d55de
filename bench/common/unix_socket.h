// Blocking Unix stream socket helpers for the raw relay programs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/fd.h"

namespace bench {

// Listens on `path` (removing a stale file first); throws std::runtime_error on failure.
Fd listenUnix(const std::string& path);
// Connects to `path`, retrying until `patience` has passed (the listener may
// still be starting); throws std::runtime_error when it never answers.
Fd connectUnix(const std::string& path, std::chrono::milliseconds patience);

// Both return false when the peer has gone (or on any error).
bool writeAll(int fd, const void* data, size_t size);
bool readExact(int fd, void* data, size_t size);

}  // namespace bench
