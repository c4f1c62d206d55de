// Fuzz target: a peer of the broker, client or provider as the input's first
// byte says, that has said hello (or writes its own) and then anything at all, cut into
// writes of varying size. The broker runs in this process, with a memory
// provider behind "mem/**" so that forwarded requests reach a real node; a
// crash, a sanitizer report or a hang of the broker fails the target.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "broker/broker.h"
#include "fuzz_input.h"
#include "memory_provider/memory_provider.h"
#include "middleware/orvane_system.h"
#include "transport/handshake.h"

namespace {

using namespace std::chrono_literals;
using orvane::transport::Deadline;
using orvane::transport::deadlineIn;

struct BrokerUnderTest {
  std::string directory;
  std::unique_ptr<orvane::broker::Broker> broker;
  std::unique_ptr<orvane::OrvaneSystem> system;
  std::unique_ptr<orvane::MemoryProvider> memory;

  BrokerUnderTest() {
    char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
    directory = mkdtemp(pattern);
    orvane::broker::BrokerOptions options;
    options.ipcPath = directory;
    options.defaultNodeTimeoutMs = 200;
    broker = std::make_unique<orvane::broker::Broker>(options);
    std::string error;
    if (ovIsBad(broker->start(error))) {
      std::fprintf(stderr, "broker did not start: %s\n", error.c_str());
      std::abort();
    }
    system = std::make_unique<orvane::OrvaneSystem>(directory);
    system->start(false);
    memory = std::make_unique<orvane::MemoryProvider>(*system, "mem/**");
    if (ovIsBad(memory->start())) std::abort();
  }
};

BrokerUnderTest& brokerUnderTest() {
  static BrokerUnderTest instance;
  return instance;
}

// Reads until the broker closes the connection; false when it never does.
bool drainUntilClosed(orvane::transport::SocketStream& socket, Deadline deadline) {
  uint8_t sink[64 * 1024];
  for (;;) {
    size_t got = 0;
    const OvResult result = socket.readSome(sink, 1, sizeof sink, deadline, got);
    if (result == OV_TIMEOUT) return false;
    if (ovIsBad(result) || got == 0) return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BrokerUnderTest& under = brokerUnderTest();
  orvane::fuzz::FuzzInput input(data, size);
  const uint8_t roleChoice = input.takeByte();
  const auto role = roleChoice & 1 ? orvane::transport::PeerRole::Provider : orvane::transport::PeerRole::Client;
  // With bit 2 the input writes its own hello (and any credentials in it);
  // otherwise the library's hello comes first. A broker that no longer
  // greets is as broken as a crashed one.
  const bool ownHello = (roleChoice & 2) != 0;
  orvane::transport::SocketStream socket;
  std::string token;
  if (ownHello) {
    orvane::transport::SocketStream greeted;
    if (ovIsBad(orvane::transport::connectToBroker(under.broker->socketPath(), role, 1, deadlineIn(2000ms), greeted,
                                                   token)) ||
        ovIsBad(orvane::transport::SocketStream::connect(under.broker->socketPath(), deadlineIn(2000ms), socket))) {
      std::abort();
    }
  } else if (ovIsBad(orvane::transport::connectToBroker(under.broker->socketPath(), role, 1000 + roleChoice,
                                                        deadlineIn(2000ms), socket, token))) {
    std::abort();
  }
  uint8_t choice = roleChoice;
  while (input.restSize() > 0) {
    choice = static_cast<uint8_t>(choice * 31 + 7);
    const size_t chunk = input.nextChunk(choice, 4096);
    iovec piece{const_cast<uint8_t*>(input.rest()), chunk};
    if (ovIsBad(socket.writeAll(&piece, 1, deadlineIn(2000ms)))) break;  // the broker dropped us
    input.skip(chunk);
  }
  ::shutdown(socket.fd(), SHUT_WR);
  // Answers to requests forwarded to the memory provider, or their
  // timeouts, all come within the node timeout; then the broker closes.
  if (!drainUntilClosed(socket, deadlineIn(5000ms))) std::abort();
  return 0;
}
