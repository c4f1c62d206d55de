// readSync over TLS against readSync over IPC, side by side in one run:
// orvane-broker listening on both, orvane-bench-provider serving the node;
// first with only the client's leg on TLS, then with the provider on TLS as
// well (a second broker), each in alternating blocks with the IPC client.
// Then the time from a new TLS client (connect, TLS 1.3 handshake, login)
// to its first good read, beside the same for a new IPC client. Between
// them, the floor: bare ping-pongs over a Unix socket pair, loopback TCP
// and loopback TLS, in alternating blocks. Last, IPC readSync while
// threads flood the broker with TLS handshakes that never log in, then
// with wrong logins, each against the same without the flood.
// Usage: orvane-tls-bench [--results FILE]
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/latency.h"
#include "common/options.h"
#include "common/program.h"
#include "common/report.h"
#include "common/self_path.h"
#include "middleware/orvane_system.h"
#include "orvane/handshake_flood.h"
#include "orvane/ping_pong_floor.h"
#include "orvane/read_checks.h"
#include "orvane/tls_rig.h"

namespace bench::orvane_bench {
namespace {

constexpr RoundTripPlan kNewConnections{3, 40, std::chrono::milliseconds(0)};

// Pings once and does not retry, so the broker behind `remote` must already be answering when this
// is called. A null client and a bad ping end in the same exception.
std::unique_ptr<orvane::IOrvaneClient> clientOf(orvane::OrvaneSystem& system, const std::string& remote) {
  std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient(remote));
  if (!client || ovIsBad(client->pingSync())) throw std::runtime_error("a client did not reach the broker");
  return client;
}

// Times one TLS client against one IPC client in two rounds, back to back and after idling. `key`
// is the stem of the recorded names, so "tls_client" yields "tls_client.tls.busy.median_us" and
// three more; two calls with the same key would record under the same names.
void compare(const std::string& title, orvane::IOrvaneClient& tls, orvane::IOrvaneClient& ipc, const std::string& key,
             const std::string& results) {
  auto overTls = [&] { return readsSmallValue(tls); };
  auto overIpc = [&] { return readsSmallValue(ipc); };
  printHeading(title);
  const auto [busy, ipcBusy] = measureAlternating(kBackToBack, "TLS readSync", overTls, "IPC readSync", overIpc);
  const auto [idle, ipcIdle] = measureAlternating(kAfterIdle, "TLS readSync", overTls, "IPC readSync", overIpc);
  printLatency("IPC readSync, back-to-back", ipcBusy);
  printLatency("TLS readSync, back-to-back", busy, ratioNote(busy.medianUs, ipcBusy.medianUs, 1.5, "of IPC"));
  printLatency("IPC readSync, after 10 ms idle", ipcIdle);
  printLatency("TLS readSync, after 10 ms idle", idle, ratioNote(idle.medianUs, ipcIdle.medianUs, 1.5, "of IPC"));
  recordResult(results, key + ".ipc.busy.median_us", ipcBusy.medianUs);
  recordResult(results, key + ".tls.busy.median_us", busy.medianUs);
  recordResult(results, key + ".ipc.idle.median_us", ipcIdle.medianUs);
  recordResult(results, key + ".tls.idle.median_us", idle.medianUs);
}

// The three transports are opened and warmed up before any sample is taken, then sampled in turn,
// so that a drift in the machine's load falls on each of them alike. The rig is needed only for
// its certificate and key files.
void measureFloor(const TlsRig& rig, const std::string& results) {
  struct Pair {
    const char* label;
    const char* key;
    std::unique_ptr<PingPong> pingPong;
    std::vector<double> samples;
  };
  Pair pairs[] = {
      {"Unix socket pair", "floor.unix.median_us", PingPong::open(PingPong::Kind::Unix), {}},
      {"loopback TCP", "floor.tcp.median_us", PingPong::open(PingPong::Kind::Tcp), {}},
      {"loopback TLS 1.3, blocking OpenSSL",
       "floor.tls.median_us",
       PingPong::open(PingPong::Kind::Tls, rig.certificateFile(), rig.keyFile()),
       {}},
  };
  for (Pair& pair : pairs) warmUp(kBackToBack.warmUp, pair.label, [&] { return pair.pingPong->roundTrip(); });
  // The division drops any remainder, and the loop then makes up for it with one more turn: 1000
  // samples in 7 blocks would give 142 each, so 8 turns and 1136 samples. There must be at least
  // as many samples as blocks, since a block of 0 would keep the loop from ending.
  const size_t block = kBackToBack.samples / kAlternatingBlocks;
  // Watching the first pair is enough, because each turn asks for the same number of samples from
  // each pair.
  while (pairs[0].samples.size() < kBackToBack.samples) {
    for (Pair& pair : pairs) {
      collectRoundTrips(
          block, kBackToBack.idleBefore, pair.label, [&] { return pair.pingPong->roundTrip(); }, pair.samples);
    }
  }
  printHeading("The floor: a bare 100-byte ping-pong between two threads, no Orvane code");
  // The Unix figure is needed before the loop as the base of the comparison. Its samples are
  // passed without std::move here, because the loop summarizes them once more.
  const LatencySummary unixFloor = summarize(pairs[0].samples);
  for (Pair& pair : pairs) {
    const LatencySummary summary = summarize(std::move(pair.samples));
    char added[64];
    // The plus flag keeps the sign visible: medians of 5.0 us for the Unix pair and 12.5 us for
    // TLS give ", +7.5 us".
    std::snprintf(added, sizeof added, ", %+.1f us", summary.medianUs - unixFloor.medianUs);
    // The first pair is the base itself, so it gets no note.
    printLatency(pair.label, summary,
                 &pair == &pairs[0] ? "" : ratioNote(summary.medianUs, unixFloor.medianUs, 0, "of Unix") + added);
    recordResult(results, pair.key, summary.medianUs);
  }
}

void measureNewConnections(orvane::OrvaneSystem& system, const std::string& remote, const std::string& results) {
  auto fresh = [&](const std::string& which) {
    // `which` is captured by value because the returned callable outlives the argument of `fresh`.
    // The client is local to the callable, so each call connects anew, and the client is destroyed
    // again before the call returns.
    return [&system, which] {
      std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient(which));
      return client != nullptr && readsSmallValue(*client);
    };
  };
  const auto [tls, ipc] =
      measureAlternating(kNewConnections, "new TLS client", fresh(remote), "new IPC client", fresh("ipc://"));
  printHeading("A new client to its first good read (connect, handshake, login, read)");
  printLatency("new IPC client -> first read", ipc);
  printLatency("new TLS client -> first read", tls, "includes the broker's scrypt check of the password");
  recordResult(results, "tls.new_connection.median_us", tls.medianUs);
  recordResult(results, "ipc.new_connection.median_us", ipc.medianUs);
}

uint16_t portOf(const std::string& remote) {
  const size_t colon = remote.rfind(':', remote.find('?'));
  return static_cast<uint16_t>(std::stoi(remote.substr(colon + 1)));
}

void measureUnderFlood(orvane::IOrvaneClient& ipc, const std::string& remote, HandshakeFlood::Mode mode,
                       const std::string& key, const std::string& results) {
  constexpr unsigned kFloodThreads = 8;
  const bool logins = mode == HandshakeFlood::Mode::WrongLogin;
  auto overIpc = [&] { return readsSmallValue(ipc); };
  const LatencySummary quiet = measureRoundTrips(kBackToBack, "IPC readSync, quiet", overIpc);
  LatencySummary flooded;
  double perSecond = 0;
  {
    HandshakeFlood flood(portOf(remote), kFloodThreads, mode);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t before = flood.completed();
    const auto start = std::chrono::steady_clock::now();
    flooded = measureRoundTrips(kBackToBack, "IPC readSync, under a flood", overIpc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    perSecond = static_cast<double>(flood.completed() - before) / seconds;
  }
  printHeading("IPC readSync while " + std::to_string(kFloodThreads) + " threads open TLS connections and close them " +
               (logins ? "after a wrong login, each from an address of its own" : "after the handshake"));
  printLatency("IPC readSync, quiet", quiet);
  char note[96];
  std::snprintf(note, sizeof note, "%.0f %s/s; p99 %.1fx of quiet", perSecond, logins ? "logins" : "handshakes",
                flooded.p99Us / quiet.p99Us);
  printLatency(logins ? "IPC readSync, login flood" : "IPC readSync, handshake flood", flooded,
               ratioNote(flooded.medianUs, quiet.medianUs, 0, "of quiet") + ", " + note);
  recordResult(results, key + ".ipc.quiet.p99_us", quiet.p99Us);
  recordResult(results, key + ".ipc.flood.p99_us", flooded.p99Us);
  recordResult(results, key + ".per_s", perSecond);
}

int run(const Options& options) {
  const std::string results = options.get("--results");
  const std::string bin = programDirectory();
  TlsRig clientLeg(bin, TlsRig::ProviderLink::Ipc);
  TlsRig bothLegs(bin, TlsRig::ProviderLink::Tls);
  orvane::OrvaneSystem system(clientLeg.ipcPath());
  system.start(false);
  {
    auto ipc = clientOf(system, "ipc://");
    auto tls = clientOf(system, clientLeg.remote());
    auto tlsBoth = clientOf(system, bothLegs.remote());
    compare("readSync: client over TLS -> orvane-broker -> provider over IPC, against a client over IPC", *tls, *ipc,
            "tls_client", results);
    compare("readSync: client and provider over TLS (another broker), against client and provider over IPC", *tlsBoth,
            *ipc, "tls_both", results);
    measureFloor(clientLeg, results);
    measureNewConnections(system, clientLeg.remote(), results);
    measureUnderFlood(*ipc, clientLeg.remote(), HandshakeFlood::Mode::HandshakeOnly, "handshake_flood", results);
    measureUnderFlood(*ipc, clientLeg.remote(), HandshakeFlood::Mode::WrongLogin, "login_flood", results);
  }
  system.stop(true);
  return 0;
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-tls-bench", argc, argv,
                           [](const bench::Options& options) { return bench::orvane_bench::run(options); });
}
