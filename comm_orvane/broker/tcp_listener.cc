/*
 * Opens a listening socket and turns each accepted connection into a BrokerConnection over TLS,
 * handed to the router and then started. After open() succeeds, one accept is pending at a time,
 * and its handler asks for the next. A failed accept pauses on a timer, and close() ends both.
 */
#include "broker/tcp_listener.h"

#include "broker/broker_connection.h"
#include "broker/router.h"
#include "broker/router_lock.h"
#include "transport/peer_stream.h"

namespace orvane::broker {

TcpListener::TcpListener(asio::io_context& context, Router& router, const BrokerOptions& options,
                         transport::TlsContextPtr tls, transport::HandshakeWorkers* handshakes)
    : context_(context),
      acceptor_(context),
      retry_(context),
      router_(router),
      options_(options),
      tls_(std::move(tls)),
      handshakes_(handshakes) {}

OvResult TcpListener::open(const std::string& host, uint16_t port, std::string& error) {
  std::error_code failure;
  asio::ip::tcp::resolver resolver(acceptor_.get_executor());
  const auto found = resolver.resolve(
      host, std::to_string(port), asio::ip::tcp::resolver::passive | asio::ip::tcp::resolver::numeric_service, failure);
  if (failure || found.empty()) {
    error = "cannot resolve TCP listen address " + host + ": " + failure.message();
    return OV_INVALID_CONFIGURATION;
  }
  const asio::ip::tcp::endpoint endpoint = found.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), failure);
  // Address reuse must be set before bind to have an effect on it. Each step runs only if the one
  // before succeeded, so `failure` keeps the first error.
  if (!failure) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), failure);
  if (!failure) acceptor_.bind(endpoint, failure);
  if (!failure) acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    // The message is built before close(), which overwrites `failure`.
    error = "cannot listen on TCP " + host + ":" + std::to_string(port) + ": " + failure.message();
    acceptor_.close(failure);
    return OV_RESOURCE_UNAVAILABLE;
  }
  port_ = acceptor_.local_endpoint(failure).port();
  acceptNext();
  return OV_OK;
}

void TcpListener::close() {
  std::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

void TcpListener::acceptNext() {
  acceptor_.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    RouterLock lock(router_.mutex());
    // The second test catches an accept that had already completed when close() ran and so carries
    // no abort error.
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      // A lasting error, such as running out of file descriptors, would otherwise repeat at once
      // and keep the loop busy.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const std::error_code& cancelled) {
        if (!cancelled && acceptor_.is_open()) acceptNext();
      });
      return;
    }
    // Remote connections stay on the main loop, with their logins.
    auto connection = std::make_shared<BrokerConnection>(
        std::make_unique<transport::TlsPeerStream>(std::move(socket), tls_, handshakes_), context_,
        router_.nextConnectionId(), router_, options_);
    // The router learns of the connection before it starts to work.
    router_.onAccepted(connection);
    connection->start();
    acceptNext();
  });
}

}  // namespace orvane::broker
