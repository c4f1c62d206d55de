// The event-loop threads that serve the broker's Unix-socket connections
// besides its main loop: each connection is given one at its accept, in
// turn, and its reads, writes and timers run there for its whole life.
// Empty when the broker runs one thread: the main loop serves them all.
//
// Threading: start(), stop() and next() from one thread at a time (the
// owner's, the main loop's).
#pragma once

#include <asio/io_context.hpp>
#include <memory>
#include <vector>

#include "transport/io_thread.h"

namespace orvane::broker {

// The threads a broker serves its Unix-socket connections on for the
// setting `threads` (BrokerOptions::threads; 0 picks the default).
unsigned brokerThreads(unsigned threads);

class IoThreads {
 public:
  explicit IoThreads(unsigned count);
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  void start();
  void stop();
  bool empty() const { return threads_.empty(); }
  // The loop of the next connection.
  asio::io_context& next();

 private:
  std::vector<std::unique_ptr<transport::IoThread>> threads_;
  size_t next_ = 0;
};

}  // namespace orvane::broker
