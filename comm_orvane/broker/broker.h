// A broker: listens on <ipc dir>/broker.sock (and, when its owner turns it
// on, on TCP with TLS 1.3 and logins) and routes requests between the
// clients and providers connected to it, on one event-loop thread.
//
// Threading: start() and stop() are called from one owner thread; stop()
// returns after the event-loop thread has ended, every connection is closed
// and the socket file is removed. counters() may be read from any thread.
#pragma once

#include <memory>
#include <string>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "middleware/ov_result.h"
#include "transport/broker_lock.h"
#include "transport/io_thread.h"
#include "transport/ipc_endpoint.h"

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
  std::unique_ptr<TcpListener> tcpListener_;
  std::string tcpAddress_;
  std::string fingerprint_;
  bool certificateGenerated_ = false;
  bool running_ = false;

  OvResult startTcp(std::string& error);
  void release();
};

}  // namespace orvane::broker
