// How clients and providers reach a broker of their own process without a
// socket. A running broker publishes an endpoint under its socket path;
// InProcessConnector, the connector of "ipc://", looks that path up at
// every connection attempt and, when this process serves it, connects
// through an in-process channel (in_process_stream.h), else through the
// Unix socket. So a peer whose broker stops sees a disconnect, reconnects
// as it would over the socket, and takes the channel again when a broker
// of this process serves the path once more (the socket when another
// process does). The socket's trust checks (directory modes, SO_PEERCRED)
// have nothing to check in-process: the broker is this process.
//
// Threading: the registry, connect() and InProcessConnector from any
// thread; the accept function and close() on the broker's loop thread
// (close() also from its owner thread once the loop has ended).
#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "transport/connector.h"
#include "transport/in_process_stream.h"

namespace orvane::transport {

class InProcessEndpoint : public std::enable_shared_from_this<InProcessEndpoint> {
 public:
  // Takes the broker end of a new channel; on the broker's loop thread.
  using Accept = std::function<void(std::unique_ptr<InProcessPeerStream>)>;

  InProcessEndpoint(asio::any_io_executor brokerExecutor, Accept accept)
      : executor_(std::move(brokerExecutor)), accept_(std::move(accept)) {}

  // A new channel, its broker end on the way to the broker's loop; null
  // once the endpoint is closed. The hello follows on the stream.
  std::unique_ptr<Stream> connect();
  // No channel is accepted afterwards; one still on its way is closed.
  void close();

 private:
  void adopt(std::unique_ptr<InProcessPeerStream> stream);

  const asio::any_io_executor executor_;
  std::mutex mutex_;
  bool open_ = true;
  Accept accept_;
};

// One endpoint per socket path (the broker's lock makes it the only broker
// there). withdraw removes `endpoint` only if it is the one published. A
// child made by fork() finds none: it has the brokers' memory, not their
// threads, and reaches them over the socket.
void publishInProcessBroker(const std::string& socketPath, std::shared_ptr<InProcessEndpoint> endpoint);
void withdrawInProcessBroker(const std::string& socketPath, const InProcessEndpoint* endpoint);
std::shared_ptr<InProcessEndpoint> findInProcessBroker(const std::string& socketPath);

class InProcessConnector final : public Connector {
 public:
  // `socket`: the connector used when no broker of this process serves
  // the path. `login`: a broker user to log in as (empty: none).
  InProcessConnector(std::string socketPath, ConnectorPtr socket, Credentials login = {})
      : socketPath_(std::move(socketPath)), socket_(std::move(socket)), login_(std::move(login)) {}
  OvResult connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                   std::string& token) const override;
  uint32_t connectTimeoutMs() const override { return socket_->connectTimeoutMs(); }

 private:
  const std::string socketPath_;
  const ConnectorPtr socket_;
  const Credentials login_;
};

}  // namespace orvane::transport
