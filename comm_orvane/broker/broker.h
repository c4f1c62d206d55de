// A broker: listens on <ipc dir>/broker.sock (and, when its owner turns it
// on, on TCP with TLS 1.3 and logins) and routes requests between the
// clients and providers connected to it, on one event-loop thread. While
// running it also serves the clients and providers of its own process
// that connect to "ipc://" through an in-process channel instead of the
// socket (in_process_endpoint.h), and calls the nodes of such providers
// on its loop thread itself (in_process_calls.h).
//
// Threading: start() and stop() are called from one owner thread; stop()
// returns after the event-loop thread has ended, every connection is closed
// and the socket file is removed. counters() may be read from any thread.
#pragma once

#include <memory>
#include <string>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/local_nodes.h"
#include "middleware/ov_result.h"
#include "transport/broker_lock.h"
#include "transport/handshake_workers.h"
#include "transport/io_thread.h"
#include "transport/ipc_endpoint.h"

namespace orvane::transport {
class InProcessEndpoint;
class InProcessPeerStream;
}  // namespace orvane::transport

namespace orvane::broker {

class Listener;
class LoginService;
class Router;
class TcpListener;

class Broker {
 public:
  explicit Broker(BrokerOptions options);
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  ~Broker();

  // Takes the endpoint (directory, lock, socket) and starts serving.
  // OV_ALREADY_EXISTS when a live broker holds the endpoint; another bad
  // code when the directory or socket cannot be set up. `error` explains.
  OvResult start(std::string& error);
  void stop();
  bool running() const { return running_; }

  // Serves `pattern` (an exact address or a subtree) by `node` from this
  // process: the broker calls it on its event-loop thread with no socket in
  // between, as a provider of its own (local_nodes.h). Owner thread; waits
  // for the loop's verdict: OV_OK with `attachment` set (destroying it
  // detaches the node), the registration's code (OV_ALREADY_EXISTS,
  // OV_INVALID_ADDRESS), or OV_NOT_INITIALIZED when the broker is not running.
  // `reportsChanges`: the node reports its own changes (reportLocalChange,
  // with `id` from reserveLocalNodeId() and the gate from localGate()) and
  // is never sampled for subscriptions.
  OvResult attachNode(const std::string& pattern, IProviderNode& node, std::unique_ptr<LocalAttachment>& attachment,
                      bool reportsChanges = false, uint64_t id = 0);
  // Owner thread, while running.
  uint64_t reserveLocalNodeId() { return nextLocalNodeId_++; }
  std::shared_ptr<LocalGate> localGate() const { return localGate_; }

  // Reads the rules file again (access_control.h); owner thread, while running.
  void reloadRules();
  // Which rules were put in force at start, as one line for the log.
  const std::string& accessSummary() const { return accessSummary_; }

  const std::string& socketPath() const { return endpoint_.socketPath; }
  // While running with TCP on: "HOST:PORT" with the bound port, the
  // certificate's fingerprint (security/certificate.h) and whether this
  // start generated the certificate. Empty strings when TCP is off.
  const std::string& tcpAddress() const { return tcpAddress_; }
  const std::string& certificateFingerprint() const { return fingerprint_; }
  bool certificateGenerated() const { return certificateGenerated_; }
  // The options in effect, with those of broker.conf and the defaults.
  const BrokerOptions& options() const { return options_; }
  const BrokerCounters& counters() const { return *counters_; }

 private:
  BrokerOptions options_;
  transport::IpcEndpoint endpoint_;
  transport::BrokerLock lock_;
  std::unique_ptr<BrokerCounters> counters_;
  transport::IoThread io_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<LoginService> logins_;
  std::unique_ptr<transport::HandshakeWorkers> handshakes_;
  std::unique_ptr<TcpListener> tcpListener_;
  std::shared_ptr<transport::InProcessEndpoint> inProcess_;
  std::string tcpAddress_;
  std::string fingerprint_;
  std::string accessSummary_;
  bool certificateGenerated_ = false;
  std::shared_ptr<LocalGate> localGate_;
  uint64_t nextLocalNodeId_ = kFirstLocalNodeId;
  bool running_ = false;

  OvResult startTcp(std::string& error);
  // Loop thread: a peer of this process connected through a channel.
  void acceptInProcess(std::unique_ptr<transport::InProcessPeerStream> stream);
  void closeInProcess();
  void release();
};

}  // namespace orvane::broker
