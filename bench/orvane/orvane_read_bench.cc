// Our path: client (this process) -> orvane-broker -> orvane-bench-provider
// and back, with IOrvaneClient::readSync and bulkReadSync, compared with the
// raw relay floor measured earlier in the same run.
// Usage: orvane-read-bench --broker PATH [--results FILE]
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/latency.h"
#include "common/options.h"
#include "common/report.h"
#include "common/self_path.h"
#include "common/temp_dir.h"
#include "common/wait_until.h"
#include "middleware/orvane_system.h"
#include "orvane/bench_addresses.h"

namespace bench::orvane_bench {
namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);
constexpr size_t kBulkNodes = 1000;
constexpr size_t kBulkBatches = 25;
constexpr size_t kBigReads = 30;

bool readsSmallValue(orvane::IOrvaneClient& client) {
  orvane::Variant value;
  double number = 0;
  return ovIsGood(client.readSync(kValueAddress, value, "")) && value.type() == orvane::VariantType::Double &&
         ovIsGood(value.getDouble(number)) && number == kSmallValue;
}

void measureReadLatency(orvane::IOrvaneClient& client, const std::string& results) {
  auto roundTrip = [&] { return readsSmallValue(client); };
  printHeading("Orvane readSync: client -> orvane-broker -> native provider -> back, 3 processes");
  const LatencySummary busy = measureRoundTrips(kBackToBack, "readSync", roundTrip);
  recordResult(results, "cpp.read.busy.median_us", busy.medianUs);
  recordResult(results, "cpp.read.busy.p99_us", busy.p99Us);
  printLatency("readSync, back-to-back", busy,
               ratioNote(busy.medianUs, readResult(results, "raw.busy.median_us"), 1.3, "of raw relay"));
  const LatencySummary idle = measureRoundTrips(kAfterIdle, "readSync", roundTrip);
  recordResult(results, "cpp.read.idle.median_us", idle.medianUs);
  recordResult(results, "cpp.read.idle.p99_us", idle.p99Us);
  printLatency("readSync, after 10 ms idle", idle,
               ratioNote(idle.medianUs, readResult(results, "raw.idle.median_us"), 1.3, "of raw relay"));
}

// Every entry must be good and carry its own node's value.
bool bulkReadIsComplete(const std::vector<orvane::BulkResult>& entries) {
  if (entries.size() != kBulkNodes) return false;
  for (size_t i = 0; i < kBulkNodes; ++i) {
    int32_t number = -1;
    if (ovIsBad(entries[i].result) || ovIsBad(entries[i].value.getInt32(number)) || number != static_cast<int32_t>(i))
      return false;
  }
  return true;
}

void measureBulkRead(orvane::IOrvaneClient& client, const std::string& results) {
  std::vector<orvane::BulkRequest> requests(kBulkNodes);
  for (size_t i = 0; i < kBulkNodes; ++i) requests[i].address = bulkAddress(i);
  std::vector<double> batchUs;
  for (size_t batch = 0; batch < kBulkBatches + 3; ++batch) {
    std::vector<orvane::BulkResult> entries;
    const auto start = std::chrono::steady_clock::now();
    const OvResult result = client.bulkReadSync(requests, entries, "");
    const auto end = std::chrono::steady_clock::now();
    if (ovIsBad(result) || !bulkReadIsComplete(entries)) throw std::runtime_error("bulkReadSync lost or broke entries");
    if (batch >= 3) batchUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  const double medianUs = median(batchUs);
  const double nodesPerSecond = kBulkNodes / (medianUs / 1e6);
  recordResult(results, "cpp.bulk1000.median_us", medianUs);
  recordResult(results, "cpp.bulk1000.nodes_per_s", nodesPerSecond);
  printHeading("Orvane bulkReadSync of 1000 nodes of one subtree registration (native provider)");
  printLatency("bulkReadSync, 1000 nodes per batch", summarize(batchUs));
  printFigure("bulkReadSync throughput (median batch)", nodesPerSecond, "nodes/s");
}

// The transport share of the JavaScript big read: the JavaScript benchmark
// subtracts it to isolate the module's own conversion.
void measureBigRead(orvane::IOrvaneClient& client, const std::string& results) {
  auto roundTrip = [&] {
    orvane::Variant value;
    return ovIsGood(client.readSync(kBigAddress, value, "")) && value.type() == orvane::VariantType::ArDouble &&
           value.elementCount() == kBigElements &&
           static_cast<const double*>(value.data())[kBigElements - 1] == (kBigElements - 1) * 0.5;
  };
  const LatencySummary big = measureRoundTrips({3, kBigReads, std::chrono::milliseconds(0)}, "big read", roundTrip);
  recordResult(results, "cpp.big.median_us", big.medianUs);
  printHeading("Orvane readSync of an \"ardouble\" of 1,000,000 elements (8 MB)");
  printLatency("readSync, 8 MB ardouble", big);
  printFigure("readSync, 8 MB ardouble, throughput", 8.0 * kBigElements / big.medianUs, "MB/s");
}

int run(const Options& options) {
  const std::string results = options.get("--results");
  const std::string brokerProgram = options.get("--broker", programDirectory() + "/orvane-broker");
  TempDir dir("orvane-bench");
  const std::string log = dir.file("children.log");

  ChildProcess broker({brokerProgram, "--ipc", dir.path()}, log);
  if (!broker.waitForLine("orvane-broker listening", kStartPatience))
    throw std::runtime_error("orvane-broker did not start (log: " + log + ")");
  ChildProcess provider({programDirectory() + "/orvane-bench-provider", "--ipc", dir.path()}, log);
  if (!provider.waitForLine("ready", kStartPatience)) throw std::runtime_error("orvane-bench-provider did not start");

  orvane::OrvaneSystem system(dir.path());
  system.start(false);
  std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient("ipc://"));
  if (!client) throw std::runtime_error("failed to create client");
  if (!waitUntil([&] { return ovIsGood(client->pingSync()); }, kStartPatience))
    throw std::runtime_error("client did not reach the broker");

  measureReadLatency(*client, results);
  measureBulkRead(*client, results);
  measureBigRead(*client, results);
  client.reset();
  system.stop(true);
  return 0;
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return bench::orvane_bench::run(bench::Options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvane-read-bench: %s\n", error.what());
    return 1;
  }
}
