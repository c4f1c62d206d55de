// A connected stream socket owned by one object, used with blocking
// semantics and deadlines: every wait is a poll() bounded by the deadline.
// Connecting is for Unix sockets; the reading and writing serve any stream
// descriptor, a TCP one included (tcp_connect.h). The descriptor is
// non-blocking, so the same socket can later be handed to an Asio event
// loop (release()).
//
// Threading: one thread at a time per operation kind. shutdown() may be
// called from any thread to wake a thread blocked in read or write.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "middleware/ov_result.h"
#include "transport/owned_fd.h"
#include "transport/stream.h"

namespace orvane::transport {

class SocketStream final : public Stream {
 public:
  SocketStream() = default;
  explicit SocketStream(int fd) : fd_(fd) {}

  // OV_OK, OV_CLIENT_NOT_CONNECTED (nothing listens there, or the path is
  // too long) or OV_TIMEOUT.
  static OvResult connect(const std::string& path, Deadline deadline, SocketStream& out);

  bool isOpen() const override { return fd_.valid(); }
  int fd() const override { return fd_.get(); }
  int release() { return fd_.release(); }
  void close() override { fd_.reset(); }
  void shutdown() override;

  OvResult writeAll(iovec* pieces, int count, Deadline deadline) override;
  OvResult readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) override;
  OvResult readAvailable(void* data, size_t capacity, size_t& got) override;

 private:
  OwnedFd fd_;
};

// Writes all pieces to a non-blocking descriptor, waiting (bounded) when the
// socket buffer is full. Shared by the blocking sockets and by writers that
// share a descriptor with an event loop.
OvResult writeAllTo(int fd, iovec* pieces, int count, Deadline deadline);
// Waits for `events` (POLLIN, POLLOUT); true when ready, false on timeout.
// Error and hang-up count as ready so that the following call reports them.
bool waitFor(int fd, short events, Deadline deadline);

}  // namespace orvane::transport
