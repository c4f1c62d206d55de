// Accepts connections on the broker socket, checks each peer's credentials
// (SO_PEERCRED: the broker's own user or an allowed one) and hands the
// accepted ones to the router.
//
// Threading: the broker's main loop; its accept handler takes the router lock.
#pragma once

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/io_threads.h"
#include "middleware/ov_result.h"

namespace orvane::broker {

class Router;

class Listener {
 public:
  // Each connection lives on the next of `threads`, or on `context` when there are none.
  Listener(asio::io_context& context, Router& router, BrokerCounters& counters, const BrokerOptions& options,
           IoThreads& threads);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds the socket (mode 0600), replacing a stale socket file; the caller
  // holds the endpoint's lock. `error` explains a failure.
  OvResult open(const std::string& socketPath, std::string& error);
  void close();

 private:
  void acceptNext();
  // The peer's user id in `uid` (-1 when the credentials cannot be read).
  bool peerAllowed(asio::local::stream_protocol::socket& socket, long& uid) const;

  asio::io_context& context_;
  IoThreads& threads_;
  asio::local::stream_protocol::acceptor acceptor_;
  // Paces accepting again after a failure such as running out of
  // descriptors, which would otherwise fail again at once, forever.
  asio::steady_timer retry_;
  Router& router_;
  BrokerCounters& counters_;
  const BrokerOptions& options_;
};

}  // namespace orvane::broker
