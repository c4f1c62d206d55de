#include "broker/broker.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <future>

#include "broker/listener.h"
#include "broker/router.h"

namespace orvane::broker {

Broker::Broker(BrokerOptions options)
    : options_(std::move(options)),
      endpoint_(transport::ipcEndpointFor(options_.ipcPath)),
      counters_(std::make_unique<BrokerCounters>()) {}

Broker::~Broker() { stop(); }

OvResult Broker::start(std::string& error) {
  if (running_) return OV_OK;
  OvResult result = transport::prepareIpcDirectory(endpoint_, error);
  if (ovIsBad(result)) return result;
  result = transport::BrokerLock::acquire(endpoint_.lockPath, lock_, error);
  if (ovIsBad(result)) {
    if (result == OV_ALREADY_EXISTS) error = "a broker is already listening on " + endpoint_.socketPath;
    return result;
  }
  router_ = std::make_unique<Router>(options_, *counters_, io_.context());
  // A gate of this run's own: answers of local nodes still queued from an
  // earlier run find their gate closed.
  localGate_ = std::make_shared<LocalGate>();
  localGate_->router = router_.get();
  localGate_->io = &io_;
  router_->setLocalGate(localGate_);
  listener_ = std::make_unique<Listener>(io_.context(), *router_, *counters_, options_);
  result = listener_->open(endpoint_.socketPath, error);
  if (ovIsBad(result)) {
    listener_.reset();
    router_.reset();
    lock_.release();
    return result;
  }
  io_.start();
  running_ = true;
  return OV_OK;
}

void Broker::stop() {
  if (!running_) return;
  running_ = false;
  // Close everything on the loop's own thread, then end the loop.
  std::promise<void> closed;
  asio::post(io_.context(), [this, &closed] {
    listener_->close();
    router_->closeAll();
    closed.set_value();
  });
  closed.get_future().wait_for(std::chrono::seconds(5));
  io_.stop();
  {
    std::lock_guard<std::mutex> lock(localGate_->mutex);
    localGate_->router = nullptr;
  }
  listener_.reset();
  router_.reset();
  ::unlink(endpoint_.socketPath.c_str());
  lock_.release();
}

OvResult Broker::attachNode(const std::string& pattern, IProviderNode& node,
                            std::unique_ptr<LocalAttachment>& attachment, bool reportsChanges, uint64_t id) {
  if (!running_) return OV_NOT_INITIALIZED;
  if (id == 0) id = reserveLocalNodeId();
  OvResult result = OV_OK;
  if (io_.inThisThread()) {
    result = router_->attachLocal(id, pattern, node, reportsChanges);
  } else {
    // The loop never blocks, so the verdict comes; nothing here can outlive the wait.
    std::promise<OvResult> verdict;
    asio::post(io_.context(), [this, id, &pattern, &node, &verdict, reportsChanges] {
      verdict.set_value(router_->attachLocal(id, pattern, node, reportsChanges));
    });
    result = verdict.get_future().get();
  }
  if (ovIsGood(result)) attachment = std::make_unique<LocalAttachment>(localGate_, id);
  return result;
}

}  // namespace orvane::broker
