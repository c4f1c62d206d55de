#include "broker/broker.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <future>

#include "broker/broker_connection.h"
#include "broker/broker_settings_file.h"
#include "broker/listener.h"
#include "broker/login_service.h"
#include "broker/router.h"
#include "broker/router_lock.h"
#include "broker/tcp_listener.h"
#include "security/certificate.h"
#include "transport/host_port.h"
#include "transport/in_process_endpoint.h"
#include "transport/in_process_stream.h"

namespace orvane::broker {

Broker::Broker(BrokerOptions options)
    : options_(std::move(options)),
      endpoint_(transport::ipcEndpointFor(options_.ipcPath)),
      counters_(std::make_unique<BrokerCounters>()),
      lockedLoop_(io_.context().get_executor(), routerMutex_) {}

Broker::~Broker() { stop(); }

OvResult Broker::start(std::string& error) {
  if (running_) return OV_OK;
  OvResult result = transport::prepareIpcDirectory(endpoint_, error);
  if (ovIsBad(result)) return result;
  result = applyBrokerSettingsFile(endpoint_.directory, options_, error);
  if (ovIsBad(result)) return result;
  result = transport::BrokerLock::acquire(endpoint_.lockPath, lock_, error);
  if (ovIsBad(result)) {
    if (result == OV_ALREADY_EXISTS) error = "a broker is already listening on " + endpoint_.socketPath;
    return result;
  }
  if (options_.usersFile.empty()) options_.usersFile = endpoint_.directory + "/users";
  if (options_.rulesFile.empty()) options_.rulesFile = endpoint_.directory + "/rules";
  // The login service must exist before the router that hands it logins:
  // for TCP peers, and for local peers that log in as a broker user, whose
  // users file may be made while the broker runs.
  logins_ = std::make_unique<LoginService>(asio::any_io_executor(lockedLoop_), options_.usersFile, options_);
  if (options_.tcpListen.empty()) {
    std::string why;
    // Local peers that cannot log in still have their uid's rules.
    if (ovIsBad(logins_->openWhenPresent(why))) options_.log.write(LogLevel::Warning, [&] { return why; });
  }
  router_ = std::make_unique<Router>(options_, *counters_, lockedLoop_, logins_.get());
  result = router_->start(error);
  if (ovIsBad(result)) {
    release();
    return result;
  }
  accessSummary_ = router_->access().summary();
  // A gate of this run's own: answers of local nodes still queued from an
  // earlier run find their gate closed.
  localGate_ = std::make_shared<LocalGate>();
  localGate_->router = router_.get();
  localGate_->io = &io_;
  localGate_->loop = asio::any_io_executor(lockedLoop_);
  localGate_->routerMutex = &routerMutex_;
  router_->setLocalGate(localGate_);
  const unsigned threads = brokerThreads(options_.threads);
  ioThreads_ = std::make_unique<IoThreads>(threads > 1 ? threads : 0);
  listener_ = std::make_unique<Listener>(io_.context(), *router_, *counters_, options_, *ioThreads_);
  result = listener_->open(endpoint_.socketPath, error);
  if (ovIsGood(result) && !options_.tcpListen.empty()) result = startTcp(error);
  if (ovIsBad(result)) {
    release();
    return result;
  }
  ioThreads_->start();
  io_.start();
  running_ = true;
  inProcess_ = std::make_shared<transport::InProcessEndpoint>(
      io_.context().get_executor(),
      [this](std::unique_ptr<transport::InProcessPeerStream> stream) { acceptInProcess(std::move(stream)); });
  transport::publishInProcessBroker(endpoint_.socketPath, inProcess_);
  return OV_OK;
}

void Broker::reloadRules() {
  if (!running_) return;
  asio::post(asio::any_io_executor(lockedLoop_), [this] { router_->reloadRules(); });
}

void Broker::acceptInProcess(std::unique_ptr<transport::InProcessPeerStream> stream) {
  RouterLock lock(routerMutex_);
  const uint64_t id = router_->nextConnectionId();
  std::shared_ptr<transport::InProcessCalls> calls = stream->calls();
  options_.log.write(LogLevel::Info, [&] { return "connection " + std::to_string(id) + " accepted in process"; });
  auto connection = std::make_shared<BrokerConnection>(std::move(stream), io_.context(), id, *router_, options_);
  increment(counters_->inProcessPeersAccepted);
  router_->onAccepted(connection, std::move(calls), ::geteuid());
  connection->start();
}

void Broker::closeInProcess() {
  if (inProcess_ == nullptr) return;
  transport::withdrawInProcessBroker(endpoint_.socketPath, inProcess_.get());
  inProcess_->close();
}

OvResult Broker::startTcp(std::string& error) {
  std::string host;
  uint16_t port = 0;
  if (!transport::parseHostPort(options_.tcpListen, true, host, port)) {
    error = "bad TCP listen address '" + options_.tcpListen + "' (HOST:PORT expected)";
    return OV_INVALID_CONFIGURATION;
  }
  if (options_.certificateFile.empty()) options_.certificateFile = endpoint_.directory + "/broker.crt";
  if (options_.keyFile.empty()) options_.keyFile = endpoint_.directory + "/broker.key";
  OvResult result =
      security::ensureBrokerCertificate(options_.certificateFile, options_.keyFile, certificateGenerated_, error);
  if (ovIsBad(result)) return result;
  security::CertificatePtr certificate;
  result = security::readCertificateFile(options_.certificateFile, certificate, error);
  if (ovIsBad(result)) return result;
  transport::TlsContextPtr tls;
  result = transport::makeServerContext(options_.certificateFile, options_.keyFile, tls, error);
  if (ovIsBad(result)) return result;
  result = logins_->open(error);
  if (ovIsBad(result)) {
    if (result == OV_INVALID_ADDRESS) error += " (add a user with: orvane-broker user add NAME --users FILE)";
    return result;
  }
  handshakes_ = std::make_unique<transport::HandshakeWorkers>(options_.handshakeThreads);
  tcpListener_ = std::make_unique<TcpListener>(io_.context(), *router_, options_, std::move(tls), handshakes_.get());
  result = tcpListener_->open(host, port, error);
  if (ovIsBad(result)) return result;
  tcpAddress_ = transport::formatHostPort(host, tcpListener_->port());
  fingerprint_ = security::formatFingerprint(security::fingerprintOf(certificate.get()));
  return OV_OK;
}

void Broker::release() {
  if (localGate_ != nullptr) {
    std::lock_guard<std::mutex> lock(localGate_->mutex);
    localGate_->router = nullptr;
  }
  // Before the connections: a step still queued holds its connection.
  handshakes_.reset();
  tcpListener_.reset();
  listener_.reset();
  router_.reset();
  // After the router: its connections' sockets live on these loops.
  ioThreads_.reset();
  logins_.reset();
  tcpAddress_.clear();
  fingerprint_.clear();
  lock_.release();
}

void Broker::stop() {
  if (!running_) return;
  running_ = false;
  // No verdict may arrive once the loop is closing.
  if (logins_ != nullptr) logins_->stop();
  // Close everything on the main loop, then end the loops.
  std::promise<void> closed;
  asio::post(io_.context(), [this, &closed] {
    // Before the connections close: no new one may slip in after them. Not
    // under the router lock: the endpoint holds its own while it hands a
    // channel to acceptInProcess, which takes the router lock.
    closeInProcess();
    {
      RouterLock lock(routerMutex_);
      if (tcpListener_ != nullptr) tcpListener_->close();
      listener_->close();
      router_->closeAll();
    }
    closed.set_value();
  });
  closed.get_future().wait_for(std::chrono::seconds(5));
  // Before the main loop: a connection's thread may still route until then.
  ioThreads_->stop();
  io_.stop();
  // What the closing left queued on the main loop (the in-process channels'
  // last completions) runs now, while the router it refers to still exists:
  // left there, it would run at the next start, against a router that is gone.
  io_.context().restart();
  io_.context().poll();
  closeInProcess();
  inProcess_.reset();
  {
    std::lock_guard<std::mutex> lock(localGate_->mutex);
    localGate_->router = nullptr;
  }
  ::unlink(endpoint_.socketPath.c_str());
  release();
}

OvResult Broker::attachNode(const std::string& pattern, IProviderNode& node,
                            std::unique_ptr<LocalAttachment>& attachment, bool reportsChanges, uint64_t id) {
  if (!running_) return OV_NOT_INITIALIZED;
  if (id == 0) id = reserveLocalNodeId();
  OvResult result = OV_OK;
  {
    RouterLock lock(routerMutex_);
    result = router_->attachLocal(id, pattern, node, reportsChanges);
  }
  if (ovIsGood(result)) attachment = std::make_unique<LocalAttachment>(localGate_, id);
  return result;
}

}  // namespace orvane::broker
