// The main() of a benchmark program: options in, a failure reported under
// the program's name as exit status 1.
#pragma once

#include <csignal>
#include <cstdio>
#include <exception>

#include "common/options.h"

namespace bench {

template <typename Run>
int runProgram(const char* name, int argc, char** argv, Run run) {
  std::signal(SIGPIPE, SIG_IGN);  // a peer that went away is an error code, not a signal
  try {
    return run(Options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
}

}  // namespace bench
