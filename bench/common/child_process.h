// A program started by a benchmark. It is ended (SIGTERM, then SIGKILL after
// a grace period) and reaped when the object goes away, so no benchmark
// leaves a broker or provider running behind it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/fd.h"

namespace bench {

class ChildProcess {
 public:
  // Starts `argv[0]` with its stdout on a pipe (for waitForLine) and its
  // stderr appended to `logPath`. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True once the child printed a line starting with `prefix` on stdout
  // (copied to `line` when given); false when it exited or `patience`
  // passed first.
  bool waitForLine(const std::string& prefix, std::chrono::milliseconds patience, std::string* line = nullptr);
  bool running();
  pid_t pid() const { return pid_; }

 private:
  void terminate();

  pid_t pid_ = -1;
  bool reaped_ = false;
  Fd stdout_;
  std::string pending_;
};

}  // namespace bench
