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
  listener_.reset();
  router_.reset();
  ::unlink(endpoint_.socketPath.c_str());
  lock_.release();
}

}  // namespace orvane::broker
