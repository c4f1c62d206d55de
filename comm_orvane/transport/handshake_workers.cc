#include "transport/handshake_workers.h"

#include <pthread.h>

#include <algorithm>

namespace orvane::transport {

HandshakeWorkers::HandshakeWorkers(unsigned threads) : work_(context_.get_executor()) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      // Told apart from the event loop in top and in a debugger.
      pthread_setname_np(pthread_self(), "orvane-tls");
      context_.run();
    });
  }
}

HandshakeWorkers::~HandshakeWorkers() {
  work_.reset();
  context_.stop();
  for (std::thread& thread : threads_) thread.join();
}

}  // namespace orvane::transport
