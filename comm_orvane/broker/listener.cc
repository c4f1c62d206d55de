/*
 * Opens the broker's Unix socket and runs an accept loop on it. open() arms the first accept, and
 * its handler checks the peer's user id, moves the socket to the loop that will serve it, and
 * registers and starts the connection under the router lock. The handler then arms the next
 * accept, so one is outstanding at a time. close() ends both the accept and the retry timer.
 */
#include "broker/listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "broker/broker_connection.h"
#include "broker/router.h"
#include "broker/router_lock.h"

namespace orvane::broker {

Listener::Listener(asio::io_context& context, Router& router, BrokerCounters& counters, const BrokerOptions& options,
                   IoThreads& threads)
    : context_(context),
      threads_(threads),
      acceptor_(context),
      retry_(context),
      router_(router),
      counters_(counters),
      options_(options) {}

OvResult Listener::open(const std::string& socketPath, std::string& error) {
  // We hold the lock, so a socket file here belongs to a broker that died.
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove stale socket " + socketPath + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  std::error_code failure;
  const asio::local::stream_protocol::endpoint endpoint(socketPath);
  acceptor_.open(endpoint.protocol(), failure);
  if (!failure) acceptor_.bind(endpoint, failure);
  // The mode is set before listen(): until then a connect is refused, so no peer gets in under the
  // wider mode the umask may have left.
  if (!failure && ::chmod(socketPath.c_str(), 0600) != 0) failure.assign(errno, std::generic_category());
  if (!failure) acceptor_.listen(SOMAXCONN, failure);
  if (failure) {
    // The message is built before close(), which overwrites `failure` with its own outcome.
    error = "cannot listen on " + socketPath + ": " + failure.message();
    acceptor_.close(failure);
    return OV_RESOURCE_UNAVAILABLE;
  }
  acceptNext();
  return OV_OK;
}

void Listener::close() {
  std::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

// The kernel recorded these credentials when the peer connected, so nothing the peer sends can
// change them. `uid` is set before the decision, which lets the caller log a refused user too.
bool Listener::peerAllowed(asio::local::stream_protocol::socket& socket, long& uid) const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  uid = -1;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  uid = static_cast<long>(credentials.uid);
  if (credentials.uid == ::geteuid()) return true;
  const auto& allowed = options_.allowedUids;
  return std::find(allowed.begin(), allowed.end(), credentials.uid) != allowed.end();
}

void Listener::acceptNext() {
  // Accepted on the main loop and only then moved to a loop of its own: a
  // pending accept must hold nothing of the other loops, which a start that
  // fails halfway ends before the main loop's queue.
  acceptor_.async_accept([this](const std::error_code& error, asio::local::stream_protocol::socket accepted) {
    if (error == asio::error::operation_aborted) return;
    RouterLock lock(router_.mutex());
    // close() may have run after this accept completed but before its handler got the lock. The
    // error is then clear, and only the acceptor's state tells.
    if (!acceptor_.is_open()) return;
    if (error) {
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const std::error_code& cancelled) {
        // A timer that expired just before cancel() still runs its handler without an error, hence
        // the second check.
        if (!cancelled && acceptor_.is_open()) acceptNext();
      });
      return;
    }
    long uid = -1;
    if (peerAllowed(accepted, uid)) {
      asio::io_context& loop = threads_.empty() ? context_ : threads_.next();
      asio::local::stream_protocol::socket socket(loop);
      std::error_code moved;
      // A socket stays bound to the loop it was made on, so the descriptor is taken out and given
      // to a new socket on the chosen loop. In between no object owns it: if assign() fails, it
      // has to be closed by hand.
      const int descriptor = accepted.release();
      socket.assign(asio::local::stream_protocol(), descriptor, moved);
      if (moved) {
        ::close(descriptor);
      } else {
        const uint64_t id = router_.nextConnectionId();
        options_.log.write(LogLevel::Info, [&] {
          return "connection " + std::to_string(id) + " accepted from uid " + std::to_string(uid);
        });
        auto connection = std::make_shared<BrokerConnection>(
            std::make_unique<transport::UnixPeerStream>(std::move(socket)), loop, id, router_, options_);
        router_.onAccepted(connection, nullptr, static_cast<uid_t>(uid));
        connection->start();
      }
    } else {
      increment(counters_.peersRefused);
      options_.log.write(LogLevel::Warning, [&] {
        return uid < 0 ? std::string("refused a connection whose credentials cannot be read")
                       : "refused a connection from uid " + std::to_string(uid) + ": not an allowed user";
      });
    }
    // Reached for accepted and refused peers alike; a refused one is disconnected when `accepted`
    // goes out of scope.
    acceptNext();
  });
}

}  // namespace orvane::broker
