// readSync with 1,000 rules in force against readSync with none, side by
// side in one run, in alternating blocks. The rules all name one user, who
// logs in over the socket (ipc://USER:PASSWORD@), so that every read of
// that client is checked against them, with patterns of literal, "*" and
// "**" segments along the read's own path. Its baseline is the broker
// owner's client on the same broker, which no rule names; then the same
// against a second broker without any rules (two brokers and two
// providers: the machine's noise weighs more there).
// Usage: orvane-rules-bench [--broker PATH] [--results FILE]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/latency.h"
#include "common/options.h"
#include "common/program.h"
#include "common/report.h"
#include "common/self_path.h"
#include "common/wait_until.h"
#include "orvane/bench_addresses.h"
#include "orvane/orvane_rig.h"
#include "orvane/read_checks.h"

namespace bench::orvane_bench {
namespace {

constexpr size_t kRules = 1000;
constexpr double kTarget = 1.05;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pass";

// The grant of the read, and 999 others: subtrees and single nodes of other
// areas, "*" patterns beside the read's own path, and denials.
std::string rulesText() {
  const std::string self = kUser;
  std::string text = self + " allow read " + kValueAddress + "\n";
  for (size_t i = 1; i < kRules; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        text += self + " allow read,browse,subscribe plant/area" + n + "/**\n";
        break;
      case 1:
        text += self + " allow write plant/*/line" + n + "/setpoint\n";
        break;
      case 2:
        text += self + " allow read bench/*/sensor" + n + "\n";
        break;
      case 3:
        text += self + " deny write bench/" + n + "/**\n";
        break;
      default:
        text += self + " deny read plant/area" + n + "/secret/**\n";
    }
  }
  return text;
}

void writeRules(const std::string& path) {
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary);
    file << rulesText();
    if (!file) throw std::runtime_error("cannot write " + temporary);
  }
  if (::chmod(temporary.c_str(), 0600) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot put the rules in place at " + path);
  }
}

void addUser(const std::string& broker, const std::string& dir) {
  const std::string command = broker + " user add " + kUser + " --ipc " + dir + " >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::fprintf(pipe, "%s\n", kPassword);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
}

// Only what the rules grant: a read they do not grant is refused.
void checkRules(orvane::IOrvaneClient& client) {
  orvane::Variant value;
  if (client.readSync(kBigAddress, value, "") != OV_PERMISSION_DENIED) {
    throw std::runtime_error("the rules are not in force");
  }
  if (!readsSmallValue(client)) throw std::runtime_error("the rules refuse the read they grant");
}

void compare(const std::string& title, orvane::IOrvaneClient& checked, orvane::IOrvaneClient& baseline,
             const std::string& baselineName, const std::string& key, const std::string& results) {
  auto withRules = [&] { return readsSmallValue(checked); };
  auto without = [&] { return readsSmallValue(baseline); };
  printHeading(title);
  const auto [busy, baseBusy] = measureAlternating(kBackToBack, "readSync, 1000 rules", withRules, "readSync", without);
  const auto [idle, baseIdle] = measureAlternating(kAfterIdle, "readSync, 1000 rules", withRules, "readSync", without);
  printLatency("readSync, " + baselineName + ", back-to-back", baseBusy);
  printLatency("readSync, 1,000 rules, back-to-back", busy,
               ratioNote(busy.medianUs, baseBusy.medianUs, kTarget, baselineName));
  printLatency("readSync, " + baselineName + ", after 10 ms idle", baseIdle);
  printLatency("readSync, 1,000 rules, after 10 ms idle", idle,
               ratioNote(idle.medianUs, baseIdle.medianUs, kTarget, baselineName));
  recordResult(results, key + ".none.busy.median_us", baseBusy.medianUs);
  recordResult(results, key + ".1000.busy.median_us", busy.medianUs);
  recordResult(results, key + ".none.idle.median_us", baseIdle.medianUs);
  recordResult(results, key + ".1000.idle.median_us", idle.medianUs);
}

int run(const Options& options) {
  const std::string results = options.get("--results");
  const std::string bin = programDirectory();
  const std::string broker = options.get("--broker", bin + "/orvane-broker");
  OrvaneRig ruled(broker, bin + "/orvane-bench-provider", [&](const std::string& dir) {
    addUser(broker, dir);
    writeRules(dir + "/rules");
  });
  OrvaneRig plain(broker, bin + "/orvane-bench-provider");
  OrvaneConnection checked(ruled.ipcPath(), std::string("ipc://") + kUser + ":" + kPassword + "@?inProcess=0");
  OrvaneConnection owner(ruled.ipcPath());
  OrvaneConnection elsewhere(plain.ipcPath());
  checkRules(checked.client());

  compare("readSync with 1,000 rules in force, against the owner's readSync on the same broker, which no rule names",
          checked.client(), owner.client(), "no rules", "rules.same_broker", results);
  compare("readSync with 1,000 rules in force, against a broker without rules", checked.client(), elsewhere.client(),
          "no rules (other broker)", "rules.other_broker", results);
  return targetsStatus();
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-rules-bench", argc, argv,
                           [](const bench::Options& options) { return bench::orvane_bench::run(options); });
}
