// Answers every frame of the raw relay at once with the same frame, its
// first payload byte marked as an answer. Usage: raw-provider --socket PATH.
// Prints "ready" once connected; exits when the broker goes away.
#include <cstdio>
#include <string>

#include "common/options.h"
#include "common/unix_socket.h"
#include "raw/raw_frame.h"

int main(int argc, char** argv) {
  using namespace bench::raw;
  const bench::Options options(argc, argv);
  const std::string socketPath = options.get("--socket");
  if (socketPath.empty()) {
    std::fprintf(stderr, "usage: raw-provider --socket PATH\n");
    return 2;
  }
  try {
    bench::Fd socket = bench::connectUnix(socketPath, std::chrono::seconds(5));
    if (!bench::writeAll(socket.get(), &kProviderRole, 1)) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char frame[kFrameSize];
    while (bench::readExact(socket.get(), frame, kFrameSize)) {
      if (payloadLength(frame) != kPayloadSize) return 1;
      frame[kHeaderSize] = 'A';
      if (!bench::writeAll(socket.get(), frame, kFrameSize)) return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "raw-provider: %s\n", error.what());
    return 1;
  }
  return 0;
}
