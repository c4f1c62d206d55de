// A connected Unix stream socket owned by one object, used with blocking
// semantics and deadlines: every wait is a poll() bounded by the deadline.
// The descriptor is non-blocking, so the same socket can later be handed
// to an Asio event loop (release()).
//
// Threading: one thread at a time per operation kind. shutdown() may be
// called from any thread to wake a thread blocked in read or write.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "middleware/ov_result.h"
#include "transport/owned_fd.h"

namespace orvane::transport {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadlineIn(std::chrono::milliseconds ms) { return Clock::now() + ms; }

class UnixSocket {
 public:
  UnixSocket() = default;
  explicit UnixSocket(int fd) : fd_(fd) {}

  // OV_OK, OV_CLIENT_NOT_CONNECTED (nothing listens there, or the path is
  // too long) or OV_TIMEOUT.
  static OvResult connect(const std::string& path, Deadline deadline, UnixSocket& out);

  bool isOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  int release() { return fd_.release(); }
  void close() { fd_.reset(); }
  void shutdown();

  // Writes every byte of the pieces. OV_OK, OV_TIMEOUT or
  // OV_COMMUNICATION_ERROR; after a failure the stream is unusable.
  OvResult writeAll(iovec* pieces, int count, Deadline deadline);
  // Reads at least `minimum` and at most `capacity` bytes into `data`;
  // `got` receives the count. OV_OK, OV_TIMEOUT or OV_COMMUNICATION_ERROR
  // (peer closed or error).
  OvResult readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got);

 private:
  OwnedFd fd_;
};

// Writes all pieces to a non-blocking descriptor, waiting (bounded) when the
// socket buffer is full. Shared by the blocking sockets and by writers that
// share a descriptor with an event loop.
OvResult writeAllTo(int fd, iovec* pieces, int count, Deadline deadline);

}  // namespace orvane::transport
