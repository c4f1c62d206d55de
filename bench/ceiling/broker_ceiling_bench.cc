// The broker's ceiling: reads per second and their p99 with 4, 16 and 64
// synchronous client processes reading one node back to back, against the
// broker's memory provider and against a provider process, for a baseline
// broker and the one under test, in alternating blocks of the same run.
// Usage: orvane-broker-ceiling [--broker PATH] [--threads N]
//   [--baseline PATH | --baseline-threads N] [--clients 4,16,64]
//   [--block-ms 2000] [--rounds 3] [--only "memory provider" | "provider process"]
//   [--results FILE] [--client-remote ipc://?spinUs=0]
// The baseline is another build of orvane-broker (--baseline), or the one
// under test with --threads N (--baseline-threads, 1 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ceiling/broker_setup.h"
#include "ceiling/ceiling_client.h"
#include "common/latency.h"
#include "common/program.h"
#include "common/report.h"
#include "common/self_path.h"
#include "orvane/bench_addresses.h"

namespace bench::ceiling {
namespace {

using Clock = std::chrono::steady_clock;

// The name is more than a table heading: --only is compared with it, and key() picks the short
// name for the results file by it.
struct Target {
  const char* name;
  const char* address;
};
constexpr Target kTargets[] = {{"memory provider", kMemoryAddress}, {"provider process", orvane_bench::kValueAddress}};

// The reads of one contender against one target with one number of
// clients, over all its blocks.
struct Tally {
  // Round trips in microseconds, from all clients and blocks together.
  std::vector<double> samples;
  // Length of the measured windows added up, not the time of each client. Three blocks of 2000 ms
  // make 6 seconds, so 600,000 samples give a rate of 100,000 reads per second.
  double seconds = 0;
  double rate() const { return seconds > 0 ? static_cast<double>(samples.size()) / seconds : 0; }
};

// Splits at commas: "4,16,64" gives three counts. An item that is not a number makes std::stoi
// throw, which ends the program through runProgram.
std::vector<int> clientCounts(const std::string& text) {
  std::vector<int> counts;
  std::istringstream list(text);
  for (std::string item; std::getline(list, item, ',');) counts.push_back(std::stoi(item));
  if (counts.empty()) throw std::invalid_argument("--clients lists no count");
  return counts;
}

// The steady clock is shared by the processes of one machine, so an absolute time can travel on a
// command line; the client turns it back into a time point.
long long nsOf(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The counterpart of the raw doubles that runClient writes. The count comes from the file size,
// and trailing bytes that do not fill a double are dropped.
std::vector<double> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> samples(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(samples.size() * sizeof(double)),
            reinterpret_cast<char*>(samples.data()));
  return samples;
}

// `clients` processes read `target` through `setup` for `blockMs` at once.
void runBlock(const BrokerSetup& setup, const Target& target, int clients, long blockMs, const std::string& remote,
              Tally& tally) {
  // The clients are this same program, started again with --client, which main passes to
  // runClient.
  const std::string self = programDirectory() + "/orvane-broker-ceiling";
  // Long enough for every client to start and connect before the window.
  const auto lead = std::chrono::milliseconds(300 + 25 * clients);
  // One window for all clients, fixed before the first one starts. The lead grows with their
  // number: 16 clients get 300 + 25 * 16 = 700 ms, 64 get 1900 ms.
  const Clock::time_point start = Clock::now() + lead;
  const Clock::time_point end = start + std::chrono::milliseconds(blockMs);
  std::vector<std::unique_ptr<ChildProcess>> processes;
  for (int i = 0; i < clients; ++i) {
    // The samples files have the same names in each block of a setup, so a block must collect its
    // samples before the next one begins.
    processes.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{self, "--client", "--ipc", setup.ipcPath(), "--address", target.address, "--start-ns",
                                 std::to_string(nsOf(start)), "--end-ns", std::to_string(nsOf(end)), "--out",
                                 setup.file("samples-" + std::to_string(i)), "--remote", remote},
        setup.file("clients.log")));
  }
  for (auto& process : processes)
    if (!process->waitForLine("ready", std::chrono::seconds(10))) throw std::runtime_error("a client did not start");
  // A client that joins late would add too few reads while the tally still counts the full window,
  // and the rate would come out too low. The run is given up instead.
  if (Clock::now() > start) throw std::runtime_error("the clients were not ready when the window opened");
  // The patience covers what is left of the lead, the window itself and 10 seconds to write the
  // samples: 12.7 seconds for 16 clients and a block of 2000 ms.
  for (auto& process : processes)
    if (!process->waitForLine("done", std::chrono::milliseconds(blockMs) + lead + std::chrono::seconds(10)))
      throw std::runtime_error("a client did not finish");
  // A client prints "done" after closing its file, so the files are complete here.
  for (int i = 0; i < clients; ++i) {
    std::vector<double> samples = readSamples(setup.file("samples-" + std::to_string(i)));
    tally.samples.insert(tally.samples.end(), samples.begin(), samples.end());
  }
  // Added once per block and not once per client, which makes the rate that of all clients
  // together.
  tally.seconds += static_cast<double>(blockMs) / 1000.0;
}

// Builds the stem of a results key, such as "ceiling_contender_memory_16"; run() appends "_rate"
// or "_p99_us".
std::string key(const std::string& who, const Target& target, int clients) {
  std::string name = std::string(target.name) == "memory provider" ? "memory" : "provider";
  return "ceiling_" + who + "_" + name + "_" + std::to_string(clients);
}

int run(const Options& options) {
  const std::string dir = programDirectory();
  const std::string broker = options.get("--broker", dir + "/orvane-broker");
  const std::string provider = dir + "/orvane-bench-provider";
  const std::string baselineProgram = options.get("--baseline");
  const std::vector<int> counts = clientCounts(options.get("--clients", "4,16,64"));
  const long blockMs = options.getInt("--block-ms", 2000);
  const long rounds = options.getInt("--rounds", 3);
  const std::string results = options.get("--results");
  const std::string clientRemote = options.get("--client-remote", "ipc://");

  std::vector<std::string> contenderArguments;
  // Without --threads the broker under test gets no such argument and uses its own default.
  if (!options.get("--threads").empty()) contenderArguments = {"--threads", options.get("--threads")};
  std::vector<std::string> baselineArguments;
  std::string baselineName = "today's broker";
  // No baseline program means the same executable on both sides, which then differ in their thread
  // arguments.
  if (baselineProgram.empty()) {
    baselineArguments = {"--threads", options.get("--baseline-threads", "1")};
    baselineName = "--threads " + baselineArguments[1];
  }
  // Both setups stay up for the whole run, each on its own IPC directory, so blocks can switch
  // between them without a restart; one idles while the other is measured.
  BrokerSetup baseline(baselineProgram.empty() ? broker : baselineProgram, baselineArguments, provider);
  BrokerSetup contender(broker, contenderArguments, provider);

  std::printf("Broker ceiling: %s against %s%s, blocks of %ld ms, %ld rounds\n", broker.c_str(),
              baselineProgram.empty() ? broker.c_str() : baselineProgram.c_str(),
              baselineProgram.empty() ? (" " + baselineName).c_str() : "", blockMs, rounds);
  const std::string only = options.get("--only");
  for (const Target& target : kTargets) {
    if (!only.empty() && only != target.name) continue;
    std::printf("\n%s: reads per second and round trips of N synchronous client processes\n", target.name);
    std::printf("  %-8s %-18s %12s %10s %10s  %s\n", "clients", "broker", "reads/s", "median", "p99", "note");
    // Ordered by client count, so its last entry belongs to the largest count measured so far.
    std::map<int, double> p99ByCount;
    for (int clients : counts) {
      Tally before, after;
      // Baseline and contender take turns within each round, so a slow drift of the machine's load
      // falls on both.
      for (long round = 0; round < rounds; ++round) {
        runBlock(baseline, target, clients, blockMs, clientRemote, before);
        runBlock(contender, target, clients, blockMs, clientRemote, after);
      }
      // The rates must be taken before the samples are moved out below, since rate() divides the
      // number of samples still in the tally.
      const double beforeRate = before.rate(), afterRate = after.rate();
      const LatencySummary beforeTimes = summarize(std::move(before.samples));
      const LatencySummary afterTimes = summarize(std::move(after.samples));
      // The ceiling must rise by 3x where the clients outnumber today's one thread by most.
      const std::string note =
          clients == 16 ? gainNote(afterRate, beforeRate, 3.0, "the baseline")
                        : (std::to_string(afterRate / std::max(beforeRate, 1.0)).substr(0, 4) + "x the baseline");
      // The baseline row carries no note. The gain stands on the row under test, and just the one
      // for 16 clients is held to a target; other counts print the plain factor.
      std::printf("  %-8d %-18s %12.0f %7.1f us %7.1f us\n", clients, "baseline", beforeRate, beforeTimes.medianUs,
                  beforeTimes.p99Us);
      std::string growth;
      if (!p99ByCount.empty()) {
        const auto& [fewer, fewerP99] = *p99ByCount.rbegin();
        // Going from 4 to 16 clients the load grows 4 times. If p99 goes from 100 to 200 us, it
        // has doubled, and the note says 2 / 4 = 0.50x of the load's growth, which meets the
        // target of 1.0. The first count has nothing to compare with and gets no such note.
        const double load = static_cast<double>(clients) / fewer;
        growth = ", p99 " + ratioNote(afterTimes.p99Us / fewerP99, load, 1.0, "of the load's growth") + " from " +
                 std::to_string(fewer) + " clients";
      }
      std::printf("  %-8d %-18s %12.0f %7.1f us %7.1f us  %s%s\n", clients, "under test", afterRate,
                  afterTimes.medianUs, afterTimes.p99Us, note.c_str(), growth.c_str());
      std::fflush(stdout);
      // Stored after the growth note is built, or the row would be compared with itself.
      p99ByCount[clients] = afterTimes.p99Us;
      recordResult(results, key("baseline", target, clients) + "_rate", beforeRate);
      recordResult(results, key("baseline", target, clients) + "_p99_us", beforeTimes.p99Us);
      recordResult(results, key("contender", target, clients) + "_rate", afterRate);
      recordResult(results, key("contender", target, clients) + "_p99_us", afterTimes.p99Us);
    }
  }
  // Turns a target missed in any row into the exit status, after all rows are printed and
  // recorded.
  return targetsStatus();
}

}  // namespace
}  // namespace bench::ceiling

int main(int argc, char** argv) {
  return bench::runProgram("orvane-broker-ceiling", argc, argv, [argc, argv](const bench::Options& options) {
    // --client counts only as the first argument, where runBlock puts it.
    if (argc > 1 && std::string(argv[1]) == "--client") return bench::ceiling::runClient(options);
    return bench::ceiling::run(options);
  });
}
