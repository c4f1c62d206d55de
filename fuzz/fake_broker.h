// A broker's socket played by a fuzz target: it greets a real client or
// provider of the library, then answers it with whatever the fuzz input
// holds, so that the peer's own decoders read outside input.
//
// Threading: one peer connection at a time, driven by the target's thread
// or a thread of its own; every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/frame_header.h"
#include "transport/owned_fd.h"

namespace orvane::fuzz {

class FakeBroker {
 public:
  FakeBroker();
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;
  ~FakeBroker();

  // The IPC directory to give the library: its broker.sock is ours.
  const std::string& directory() const { return directory_; }

  // Waits for the next connection; an invalid descriptor after the timeout.
  transport::OwnedFd accept(std::chrono::milliseconds timeout);
  // Reads one frame; false on timeout, close or a body over 1 MiB.
  static bool readFrame(int fd, protocol::FrameHeader& header, std::vector<uint8_t>& body,
                        std::chrono::milliseconds timeout);
  static bool writeAll(int fd, const uint8_t* data, size_t size);
  static bool writeFrame(int fd, const protocol::FrameHeader& header, const std::vector<uint8_t>& body);
  // Reads the peer's hello and accepts it with a token.
  static bool greet(int fd);

 private:
  std::string directory_;
  transport::OwnedFd listener_;
};

}  // namespace orvane::fuzz
