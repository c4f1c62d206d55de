#include "broker/io_threads.h"

#include <algorithm>
#include <asio/local/stream_protocol.hpp>
#include <thread>

namespace orvane::broker {

unsigned brokerThreads(unsigned threads) {
  if (threads != 0) return threads;
  // A synchronous peer spends most of a round trip waiting, so the peers
  // of a busy broker leave cores free between them: a loop per core lets
  // a broker answer as many peers at once as the machine can run (with
  // half the cores, 16 client processes on 15 cores got 2.8x the single
  // loop's reads per second, with one per core 3.4x). An idle loop costs a
  // sleeping thread and three descriptors.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

IoThreads::IoThreads(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    threads_.push_back(std::make_unique<transport::IoThread>());
    // A loop's poller takes its descriptors when the loop's first socket is
    // made: made here, they are taken at start, not by the first peer a loop
    // gets when descriptors may be short.
    asio::local::stream_protocol::socket makesThePoller(threads_.back()->context());
  }
}

void IoThreads::start() {
  for (auto& thread : threads_) thread->start();
}

void IoThreads::stop() {
  for (auto& thread : threads_) thread->stop();
}

asio::io_context& IoThreads::next() {
  asio::io_context& chosen = threads_[next_]->context();
  next_ = (next_ + 1) % threads_.size();
  return chosen;
}

}  // namespace orvane::broker
