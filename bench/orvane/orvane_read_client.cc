// readSync of one node of orvane-bench-provider from a process of its own,
// against a broker that is already running: the JavaScript benchmarks run it
// in blocks alternating with their own reads of the same node through the
// same broker and provider.
// Usage: orvane-read-client --ipc DIR --node small|big|bulk --samples N
//                           [--warm-up N] [--idle-ms MS]
// ("bulk": one bulkReadSync of the 1000 subtree nodes per sample.)
// Prints "samples <us>,<us>,..." (one per read, in microseconds).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/latency.h"
#include "common/options.h"
#include "common/program.h"
#include "orvane/orvane_rig.h"
#include "orvane/read_checks.h"

namespace bench::orvane_bench {
namespace {

int run(const Options& options) {
  const std::string node = options.get("--node", "small");
  bool (*check)(orvane::IOrvaneClient&) = node == "small"  ? readsSmallValue
                                          : node == "big"  ? readsBigValue
                                          : node == "bulk" ? bulkReadsAll
                                                           : nullptr;
  if (!check) throw std::invalid_argument("--node must be small, big or bulk");
  const auto samples = static_cast<size_t>(options.getInt("--samples", 1000));
  const auto warmUpCount = static_cast<size_t>(options.getInt("--warm-up", 100));
  const std::chrono::milliseconds idle(options.getInt("--idle-ms", 0));

  OrvaneConnection connection(options.get("--ipc"));
  auto read = [&] { return check(connection.client()); };
  warmUp(warmUpCount, "readSync", read);
  std::vector<double> us;
  us.reserve(samples);
  collectRoundTrips(samples, idle, "readSync", read, us);

  std::string line = "samples ";
  for (size_t i = 0; i < us.size(); ++i) line += (i ? "," : "") + std::to_string(us[i]);
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-read-client", argc, argv,
                           [](const bench::Options& options) { return bench::orvane_bench::run(options); });
}
