// Our path against the floor: readSync from this process -> orvane-broker ->
// orvane-bench-provider and back, measured in blocks alternating with the
// raw relay (raw-broker, raw-provider), both set up side by side; then
// bulkReadSync of 1000 nodes and readSync of an 8 MB value.
// Usage: orvane-read-bench [--broker PATH] [--results FILE]
#include <stdexcept>
#include <string>
#include <vector>

#include "common/latency.h"
#include "common/options.h"
#include "common/program.h"
#include "common/report.h"
#include "common/self_path.h"
#include "orvane/bench_addresses.h"
#include "orvane/orvane_rig.h"
#include "orvane/read_checks.h"
#include "raw/raw_rig.h"

namespace bench::orvane_bench {
namespace {

constexpr size_t kBulkBatches = 25;
constexpr size_t kBigReads = 50;

// Both paths are timed in two rounds, back to back and then after idling, over the same client and
// the same relay. The summaries come back in the order in which the callables are passed, so the
// first name of each binding belongs to readSync and the second to the relay, although the relay
// is printed first.
void compareWithRawRelay(orvane::IOrvaneClient& client, raw::RelayClient& relay, const std::string& results) {
  auto ours = [&] { return readsSmallValue(client); };
  auto floor = [&] { return relay.roundTrip(); };
  printHeading("readSync: client -> orvane-broker -> native provider -> back, against the raw relay floor");
  const auto [busy, rawBusy] = measureAlternating(kBackToBack, "readSync", ours, "raw relay", floor);
  const auto [idle, rawIdle] = measureAlternating(kAfterIdle, "readSync", ours, "raw relay", floor);
  printLatency("raw relay floor, back-to-back", rawBusy);
  printLatency("readSync, back-to-back", busy, ratioNote(busy.medianUs, rawBusy.medianUs, 1.3, "of raw relay"));
  printLatency("raw relay floor, after 10 ms idle", rawIdle);
  printLatency("readSync, after 10 ms idle", idle, ratioNote(idle.medianUs, rawIdle.medianUs, 1.3, "of raw relay"));
  recordResult(results, "raw.busy.median_us", rawBusy.medianUs);
  recordResult(results, "raw.idle.median_us", rawIdle.medianUs);
  recordResult(results, "cpp.read.busy.median_us", busy.medianUs);
  recordResult(results, "cpp.read.idle.median_us", idle.medianUs);
}

// One sample is a whole bulk call with its check, so a single wrong entry makes that sample fail
// rather than merely lowering the throughput.
void measureBulkRead(orvane::IOrvaneClient& client, const std::string& results) {
  auto batch = [&] { return bulkReadsAll(client); };
  const LatencySummary batches =
      measureRoundTrips({3, kBulkBatches, std::chrono::milliseconds(0)}, "bulkReadSync", batch);
  // The median is in microseconds and is turned into seconds before the division: a median batch
  // of 2000 us gives 1000 / 0.002 = 500,000 nodes/s.
  const double nodesPerSecond = kBulkNodes / (batches.medianUs / 1e6);
  recordResult(results, "cpp.bulk1000.nodes_per_s", nodesPerSecond);
  printHeading("bulkReadSync of 1000 nodes of one subtree registration (native provider)");
  printLatency("bulkReadSync, 1000 nodes per batch", batches);
  printFigure("bulkReadSync throughput (median batch)", nodesPerSecond, "nodes/s");
}

void measureBigRead(orvane::IOrvaneClient& client, const std::string& results) {
  auto read = [&] { return readsBigValue(client); };
  const LatencySummary big = measureRoundTrips({3, kBigReads, std::chrono::milliseconds(0)}, "big read", read);
  recordResult(results, "cpp.big.median_us", big.medianUs);
  printHeading("readSync of an \"ardouble\" of 1,000,000 elements (8 MB)");
  printLatency("readSync, 8 MB ardouble", big);
  // A double takes 8 bytes, and bytes per microsecond equal 10^6 bytes per second, so no further
  // factor is needed: 8,000,000 bytes in 4000 us give 2000 MB/s.
  printFigure("readSync, 8 MB ardouble, throughput", 8.0 * kBigElements / big.medianUs, "MB/s");
}

int run(const Options& options) {
  const std::string results = options.get("--results");
  const std::string bin = programDirectory();
  // The order of these declarations also fixes the teardown, which runs backwards: the connection
  // goes before the rig whose broker it talks to, and the relay before the raw rig it was built
  // from.
  raw::RawRig rawRig(bin);
  raw::RelayClient relay(rawRig);
  // Only the broker can be replaced by an option; the provider is taken from this program's own
  // directory either way.
  OrvaneRig rig(options.get("--broker", bin + "/orvane-broker"), bin + "/orvane-bench-provider");
  OrvaneConnection connection(rig.ipcPath());

  compareWithRawRelay(connection.client(), relay, results);
  measureBulkRead(connection.client(), results);
  measureBigRead(connection.client(), results);
  return targetsStatus();
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-read-bench", argc, argv,
                           [](const bench::Options& options) { return bench::orvane_bench::run(options); });
}
