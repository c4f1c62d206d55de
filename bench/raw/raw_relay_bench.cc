// The floor: client -> epoll broker -> provider -> broker -> client over Unix
// sockets, 32-byte messages, no Orvane code. This process is the client; the
// broker and the provider are separate processes.
// Usage: raw-relay-bench [--results FILE]
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/child_process.h"
#include "common/latency.h"
#include "common/options.h"
#include "common/report.h"
#include "common/self_path.h"
#include "common/temp_dir.h"
#include "common/unix_socket.h"
#include "raw/raw_frame.h"

namespace bench::raw {
namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);

class RelayClient {
 public:
  explicit RelayClient(Fd socket) : socket_(std::move(socket)) {
    if (!writeAll(socket_.get(), &kClientRole, 1)) throw std::runtime_error("raw relay: hello failed");
  }

  // One request and its answer; the answer must carry this request's number.
  bool roundTrip() {
    char frame[kFrameSize] = {};
    writeHeader(frame, kPayloadSize);
    ++sequence_;
    std::memcpy(frame + kHeaderSize + 8, &sequence_, sizeof(sequence_));
    if (!writeAll(socket_.get(), frame, kFrameSize)) return false;
    char answer[kFrameSize];
    if (!readExact(socket_.get(), answer, kFrameSize)) return false;
    uint64_t echoed = 0;
    std::memcpy(&echoed, answer + kHeaderSize + 8, sizeof(echoed));
    return answer[kHeaderSize] == 'A' && echoed == sequence_;
  }

 private:
  Fd socket_;
  uint64_t sequence_ = 0;
};

int run(const Options& options) {
  const std::string results = options.get("--results");
  const std::string bin = programDirectory();
  TempDir dir("orvane-bench-raw");
  const std::string socketPath = dir.file("relay.sock");
  const std::string log = dir.file("children.log");

  ChildProcess broker({bin + "/raw-broker", "--socket", socketPath}, log);
  if (!broker.waitForLine("ready", kStartPatience)) throw std::runtime_error("raw-broker did not start");
  ChildProcess provider({bin + "/raw-provider", "--socket", socketPath}, log);
  if (!provider.waitForLine("ready", kStartPatience)) throw std::runtime_error("raw-provider did not start");
  RelayClient client(connectUnix(socketPath, kStartPatience));
  auto roundTrip = [&] { return client.roundTrip(); };

  printHeading("Raw relay floor: client -> epoll broker -> provider -> back, 32-byte messages, 3 processes");
  const LatencySummary busy = measureRoundTrips(kBackToBack, "raw relay", roundTrip);
  printLatency("raw relay, back-to-back", busy);
  const LatencySummary idle = measureRoundTrips(kAfterIdle, "raw relay", roundTrip);
  printLatency("raw relay, after 10 ms idle", idle);

  recordResult(results, "raw.busy.median_us", busy.medianUs);
  recordResult(results, "raw.busy.p99_us", busy.p99Us);
  recordResult(results, "raw.idle.median_us", idle.medianUs);
  recordResult(results, "raw.idle.p99_us", idle.p99Us);
  return 0;
}

}  // namespace
}  // namespace bench::raw

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return bench::raw::run(bench::Options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "raw-relay-bench: %s\n", error.what());
    return 1;
  }
}
