// orvane-broker: a broker without Node.js, optionally with memory providers.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#include "broker/broker.h"
#include "memory_provider/memory_provider.h"
#include "tools/broker_command_line.h"
#include "tools/rule_command.h"
#include "tools/user_command.h"
#include "transport/debug_log.h"

namespace {

// Words for the result of MemoryProvider::start, printed after the subtree it refused.
const char* codeText(OvResult code) {
  switch (code) {
    case OV_ALREADY_EXISTS:
      return "already served by another provider";
    case OV_INVALID_ADDRESS:
      return "not a subtree pattern such as 'demo/**'";
    default:
      return "refused";
  }
}

// "2026-01-02T03:04:05.678Z warning: <line>" on stderr, one write per line.
void logToStderr(orvane::broker::LogLevel level, const std::string& line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // Keeps the part below one second, which strftime cannot print: 12345678 ms % 1000 gives 678.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  // Fills the caller's own struct, unlike gmtime with its shared buffer, so threads that log at
  // once do not mix their times.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  // The longest prefix, "2026-01-02T03:04:05.678Z warning: ", has 34 characters and fits with room
  // left. The line itself is appended as a string, so its length is not limited here.
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03dZ %s: ", stamp, static_cast<int>(millis),
                level == orvane::broker::LogLevel::Warning ? "warning" : "info");
  std::cerr << (text + line + "\n") << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  orvane::tools::BrokerCommandLine options;
  std::string error;
  if (!orvane::tools::parseBrokerCommandLine(argc, argv, options, error)) {
    std::cerr << "orvane-broker: " << error << "\n" << orvane::tools::brokerUsage();
    return 2;
  }
  if (options.help) {
    std::cout << orvane::tools::brokerUsage();
    return 0;
  }
  if (options.version) {
    std::cout << "orvane-broker " ORVANE_VERSION "\n";
    return 0;
  }
  // Set before the broker is constructed, since the options are handed to its constructor.
  options.broker.log.sink = logToStderr;
  // The debug switch of the transport library also raises the broker's level to Info; otherwise
  // the level from the options stands.
  if (orvane::transport::debugLogEnabled()) options.broker.log.level = orvane::broker::LogLevel::Info;
  // The three editing and printing commands return here, before a broker exists or signals are
  // blocked. If several were set, the user action would win over the rule action, and that over
  // the fingerprint.
  if (!options.userAction.empty()) return orvane::tools::runUserCommand(options, std::cin, std::cout, std::cerr);
  if (!options.ruleAction.empty()) return orvane::tools::runRuleCommand(options, std::cout, std::cerr);
  if (options.fingerprint) return orvane::tools::runFingerprintCommand(options, std::cout, std::cerr);

  // Every thread inherits this mask, so the signals reach sigwait below only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);  // reloads the rules
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a peer that has closed its end then fails with EPIPE instead of ending the whole
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the memory providers, which hold on to it: on an early return C++ destroys
  // locals in reverse order, so the providers go first.
  orvane::broker::Broker broker(options.broker);
  if (ovIsBad(broker.start(error))) {
    std::cerr << "orvane-broker: " << error << std::endl;
    return 1;
  }

  // Memory providers are attached to the broker: it calls them directly.
  std::vector<std::unique_ptr<orvane::MemoryProvider>> memories;
  for (const std::string& subtree : options.memorySubtrees) {
    auto memory = std::make_unique<orvane::MemoryProvider>(broker, subtree);
    // One refused subtree ends the program with 1, even when earlier ones have started; the broker
    // does not go on with part of what was asked.
    const OvResult result = memory->start();
    if (ovIsBad(result)) {
      std::cerr << "orvane-broker: memory provider for '" << subtree << "': " << codeText(result) << std::endl;
      return 1;
    }
    memories.push_back(std::move(memory));
  }

  if (broker.certificateGenerated()) {
    std::cout << "orvane-broker generated a self-signed certificate " << broker.options().certificateFile << " (key "
              << broker.options().keyFile << ")" << std::endl;
  }
  std::cout << "orvane-broker listening on " << broker.socketPath() << std::endl;
  // An empty address means there is no TCP endpoint to announce. The fingerprint is printed beside
  // the address so that it can be compared on the client's side.
  if (!broker.tcpAddress().empty()) {
    std::cout << "orvane-broker listening on tcp://" << broker.tcpAddress() << " fingerprint "
              << broker.certificateFingerprint() << std::endl;
  }

  std::cout << "orvane-broker access: " << broker.accessSummary() << std::endl;

  // Holds the signal that sigwait took. SIGHUP reloads the rules and waits again; SIGINT, SIGTERM
  // or a sigwait error leaves the loop. SIGHUP, then SIGTERM, means one reload and then the
  // shutdown.
  int received = 0;
  while (sigwait(&stopSignals, &received) == 0 && received == SIGHUP) broker.reloadRules();
  // Providers are destroyed while the broker still runs, because each was built on a reference to
  // it.
  memories.clear();
  broker.stop();
  return 0;
}
