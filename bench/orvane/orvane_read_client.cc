// readSync of the nodes of orvane-bench-provider from a process of its own,
// against a broker that is already running. The JavaScript benchmarks keep
// one such process for the whole run and ask it for blocks of samples in
// turn with their own reads of the same nodes, so that both sides are warm
// and long-lived alike (a fresh process per block would pay its start, its
// connection and its cold caches in every block).
// Usage: orvane-read-client --ipc DIR
// Prints "ready" once connected, then answers each line of standard input
//   <small|big|bulk|membulk> <samples> <warm-up> <idle-ms>
// ("bulk": one bulkReadSync of the 1000 subtree nodes per sample; "membulk":
// the same of the memory provider's 1000 nodes) with one
// line "samples <us>,<us>,..." (one per read, in microseconds), or
// "error <text>". Ends at the end of its input.
#include <cstdio>
#include <iostream>
#include <sstream>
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

using Check = bool (*)(orvane::IOrvaneClient&);

Check checkOf(const std::string& node) {
  return node == "small"     ? readsSmallValue
         : node == "big"     ? readsBigValue
         : node == "bulk"    ? bulkReadsAll
         : node == "membulk" ? bulkReadsAllMemory
                             : nullptr;
}

std::string block(OrvaneConnection& connection, const std::string& command) {
  std::istringstream words(command);
  std::string node;
  size_t samples = 0;
  size_t warmUpCount = 0;
  long idleMs = 0;
  if (!(words >> node >> samples >> warmUpCount >> idleMs)) throw std::invalid_argument("bad command: " + command);
  const Check check = checkOf(node);
  if (!check) throw std::invalid_argument("the node must be small, big, bulk or membulk");
  auto read = [&] { return check(connection.client()); };
  warmUp(warmUpCount, "readSync", read);
  std::vector<double> us;
  us.reserve(samples);
  collectRoundTrips(samples, std::chrono::milliseconds(idleMs), "readSync", read, us);
  std::string line = "samples ";
  for (size_t i = 0; i < us.size(); ++i) line += (i ? "," : "") + std::to_string(us[i]);
  return line;
}

int run(const Options& options) {
  OrvaneConnection connection(options.get("--ipc"));
  std::printf("ready\n");
  std::fflush(stdout);
  std::string command;
  while (std::getline(std::cin, command)) {
    std::string answer;
    try {
      answer = block(connection, command);
    } catch (const std::exception& error) {
      answer = std::string("error ") + error.what();
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-read-client", argc, argv,
                           [](const bench::Options& options) { return bench::orvane_bench::run(options); });
}
