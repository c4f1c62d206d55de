// A connected byte stream to a peer, used with blocking semantics and
// deadlines (every wait is a poll() bounded by the deadline): a plain
// socket (SocketStream, for Unix and TCP descriptors alike), TLS over TCP
// (TlsStream) or the in-process channel to a broker of this process
// (InProcessStream). Clients and providers talk to the broker through it,
// so the same request code serves every kind of remote.
//
// Threading: one reader and one writer may use it at the same time (the
// provider reads on its middleware thread while answers are written from
// any thread); shutdown() may come from any thread to wake both.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <memory>

#include "middleware/ov_result.h"

namespace orvane::transport {

class InProcessCalls;

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadlineIn(std::chrono::milliseconds ms) { return Clock::now() + ms; }

class Stream {
 public:
  virtual ~Stream() = default;

  virtual bool isOpen() const = 0;
  // The descriptor to wait on for readability; -1 when closed.
  virtual int fd() const = 0;
  virtual void close() = 0;
  virtual void shutdown() = 0;

  // Writes every byte of the pieces. OV_OK, OV_TIMEOUT or
  // OV_COMMUNICATION_ERROR; after a failure the stream is unusable.
  virtual OvResult writeAll(iovec* pieces, int count, Deadline deadline) = 0;
  // Reads at least `minimum` and at most `capacity` bytes into `data`;
  // `got` receives the count. OV_OK, OV_TIMEOUT or OV_COMMUNICATION_ERROR
  // (peer closed or error).
  virtual OvResult readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) = 0;
  // Reads what is available now without waiting: OV_OK with got > 0,
  // OV_WOULD_BLOCK when nothing is, OV_COMMUNICATION_ERROR when the peer
  // closed or the stream failed.
  virtual OvResult readAvailable(void* data, size_t capacity, size_t& got) = 0;
  // True when the peer has closed its end (checked without waiting).
  virtual bool peerClosed() const;
  // Where a provider on this end serves its nodes to a broker of this
  // process for direct calls (in_process_calls.h); null for a socket or TLS.
  virtual std::shared_ptr<InProcessCalls> directCalls() const { return nullptr; }
};

}  // namespace orvane::transport
