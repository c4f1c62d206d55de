// A channel between a broker and a client or provider of the same process:
// two byte queues under one mutex where a Unix socket would be. Each end
// keeps the interface of its kind of stream (Stream for the
// peer, PeerStream for the broker), so that hello, heartbeats, batching,
// queue bounds and what a loss sets off run exactly as over a socket.
//
// Bounds: like a socket buffer, each direction holds at most
// kInProcessCapacity bytes beyond the last write. A broker write completes
// once the peer has brought its direction below that; a peer write waits,
// bounded by its deadline, for the broker to read. So the broker's own
// send-queue limits still take effect when a peer stops reading.
//
// Wake-ups: the broker end completes its reads and writes on the broker's
// loop (asio::post). The peer end wakes a reader blocked in readSome with a
// condition variable, and a watcher of fd() through that descriptor: an
// eventfd, made on the first fd() call, readable while bytes wait or once
// the channel is closed.
//
// Closing either end, or destroying it, closes the channel for both: the
// other end reads what was left, then end of stream.
//
// Threading: the peer end as Stream says (one reader and one
// writer at a time, shutdown() from any thread); the broker end on the
// broker's loop thread only.
#pragma once

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "transport/in_process_calls.h"
#include "transport/peer_stream.h"
#include "transport/stream.h"

namespace orvane::transport {

inline constexpr size_t kInProcessCapacity = 256 * 1024;

class InProcessPipe;

class InProcessStream final : public Stream {
 public:
  InProcessStream(std::shared_ptr<InProcessPipe> pipe, std::shared_ptr<InProcessCalls> calls)
      : pipe_(std::move(pipe)), calls_(std::move(calls)) {}
  ~InProcessStream() override;
  InProcessStream(const InProcessStream&) = delete;
  InProcessStream& operator=(const InProcessStream&) = delete;

  bool isOpen() const override { return !closedHere_; }
  int fd() const override;
  void close() override;
  void shutdown() override;
  OvResult writeAll(iovec* pieces, int count, Deadline deadline) override;
  OvResult readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) override;
  OvResult readAvailable(void* data, size_t capacity, size_t& got) override;
  bool peerClosed() const override;
  // Where the provider on this end serves its nodes to the broker.
  std::shared_ptr<InProcessCalls> directCalls() const override { return calls_; }

 private:
  std::shared_ptr<InProcessPipe> pipe_;
  const std::shared_ptr<InProcessCalls> calls_;
  bool closedHere_ = false;
};

class InProcessPeerStream final : public PeerStream {
 public:
  InProcessPeerStream(std::shared_ptr<InProcessPipe> pipe, std::shared_ptr<InProcessCalls> calls)
      : pipe_(std::move(pipe)), calls_(std::move(calls)) {}
  ~InProcessPeerStream() override;
  InProcessPeerStream(const InProcessPeerStream&) = delete;
  InProcessPeerStream& operator=(const InProcessPeerStream&) = delete;

  void asyncOpen(OpenHandler done) override { done({}); }
  void asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) override;
  void asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) override;
  void close() override;
  // The peer is this process: no login, no credentials to check.
  bool remote() const override { return false; }
  const std::string& peerName() const override;
  // Where the broker calls the nodes of a provider on the other end.
  const std::shared_ptr<InProcessCalls>& calls() const { return calls_; }

 private:
  std::shared_ptr<InProcessPipe> pipe_;
  const std::shared_ptr<InProcessCalls> calls_;
};

struct InProcessPair {
  std::unique_ptr<InProcessStream> peer;
  std::unique_ptr<InProcessPeerStream> broker;
};

// A new channel whose broker end completes on `brokerExecutor`.
InProcessPair makeInProcessPair(asio::any_io_executor brokerExecutor);

}  // namespace orvane::transport
