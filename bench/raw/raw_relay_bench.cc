// The floor on its own: client -> epoll broker -> provider -> broker ->
// client over Unix sockets, 32-byte messages, no Orvane code. This process
// is the client; the broker and the provider are processes of their own.
// (orvane-read-bench measures the same floor alternating with our path.)
// Usage: raw-relay-bench [--results FILE]
#include <string>

#include "common/latency.h"
#include "common/options.h"
#include "common/program.h"
#include "common/report.h"
#include "common/self_path.h"
#include "raw/raw_rig.h"

namespace bench::raw {
namespace {

int run(const Options& options) {
  const std::string results = options.get("--results");
  RawRig rig(programDirectory());
  RelayClient client(rig);
  auto roundTrip = [&] { return client.roundTrip(); };

  printHeading("Raw relay floor: client -> epoll broker -> provider -> back, 32-byte messages, 3 processes");
  const LatencySummary busy = measureRoundTrips(kBackToBack, "raw relay", roundTrip);
  printLatency("raw relay, back-to-back", busy);
  const LatencySummary idle = measureRoundTrips(kAfterIdle, "raw relay", roundTrip);
  printLatency("raw relay, after 10 ms idle", idle);

  recordResult(results, "raw.busy.median_us", busy.medianUs);
  recordResult(results, "raw.idle.median_us", idle.medianUs);
  return 0;
}

}  // namespace
}  // namespace bench::raw

int main(int argc, char** argv) {
  return bench::runProgram("raw-relay-bench", argc, argv,
                           [](const bench::Options& options) { return bench::raw::run(options); });
}
