#include "raw/raw_rig.h"

#include <cstring>
#include <stdexcept>

#include "common/unix_socket.h"
#include "raw/raw_frame.h"

namespace bench::raw {
namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);

}  // namespace

RawRig::RawRig(const std::string& binDir)
    : dir_("orvane-bench-raw"),
      socketPath_(dir_.file("relay.sock")),
      broker_({binDir + "/raw-broker", "--socket", socketPath_}, dir_.file("children.log")),
      provider_({binDir + "/raw-provider", "--socket", socketPath_}, dir_.file("children.log")) {
  // The provider may connect before the broker listens: it retries, and the
  // broker keeps frames for a peer that has not arrived yet.
  if (!broker_.waitForLine("ready", kStartPatience)) throw std::runtime_error("raw-broker did not start");
  if (!provider_.waitForLine("ready", kStartPatience)) throw std::runtime_error("raw-provider did not start");
}

RelayClient::RelayClient(const RawRig& rig) : socket_(connectUnix(rig.socketPath(), kStartPatience)) {
  if (!writeAll(socket_.get(), &kClientRole, 1)) throw std::runtime_error("raw relay: hello failed");
}

bool RelayClient::roundTrip() {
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

}  // namespace bench::raw
