// One synchronous client of the ceiling benchmark, in a process of its own:
// reads one node back to back from connection until a deadline and keeps the
// round trips of the reads that began inside the measured window.
#pragma once

#include "common/options.h"

namespace bench::ceiling {

// Options: --ipc DIR --address A --start-ns T --end-ns T (steady clock) --out
// FILE. Prints "ready" after its first good read, then "done N" once its N
// samples (microseconds, as doubles) are in FILE.
int runClient(const Options& options);

}  // namespace bench::ceiling
