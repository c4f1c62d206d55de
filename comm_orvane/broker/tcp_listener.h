// Accepts TCP connections for a broker whose owner turned TCP on; every
// connection speaks TLS 1.3 and must log in before anything else
// (router.h, login_service.h).
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <string>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "middleware/ov_result.h"
#include "transport/handshake_workers.h"
#include "transport/tls_context.h"

namespace orvane::broker {

class Router;

class TcpListener {
 public:
  // The handshakes run their steps on `handshakes` (peer_stream.h).
  TcpListener(asio::io_context& context, Router& router, const BrokerOptions& options, transport::TlsContextPtr tls,
              transport::HandshakeWorkers* handshakes);
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds HOST:PORT (port 0: an ephemeral port). `error` explains a failure.
  OvResult open(const std::string& host, uint16_t port, std::string& error);
  void close();
  // The bound port (the chosen one for port 0).
  uint16_t port() const { return port_; }

 private:
  void acceptNext();

  asio::io_context& context_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  Router& router_;
  const BrokerOptions& options_;
  transport::TlsContextPtr tls_;
  transport::HandshakeWorkers* handshakes_;
  uint16_t port_ = 0;
};

}  // namespace orvane::broker
