// Threads that run the CPU-heavy steps of the broker's TLS handshakes (the
// key exchange and the signature of each new peer), so that a flood of
// handshakes costs these threads, not the event loop that serves the
// local peers. Only the OpenSSL calls run here; the waits for the socket
// stay on the event loop (TlsPeerStream, peer_stream.h).
//
// Threading: post() from any thread. The destructor ends the threads once
// the steps they run are done; steps not yet started are dropped.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::transport {

class HandshakeWorkers {
 public:
  // `threads` 0: a quarter of the cores, 1 to 4.
  explicit HandshakeWorkers(unsigned threads = 0);
  HandshakeWorkers(const HandshakeWorkers&) = delete;
  HandshakeWorkers& operator=(const HandshakeWorkers&) = delete;
  ~HandshakeWorkers();

  template <typename Step>
  void post(Step&& step) {
    asio::post(context_, std::forward<Step>(step));
  }
  size_t size() const { return threads_.size(); }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace orvane::transport
