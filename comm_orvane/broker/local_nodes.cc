#include "broker/local_nodes.h"

#include <asio/post.hpp>
#include <chrono>
#include <future>

#include "broker/router.h"
#include "broker/router_lock.h"
#include "broker/value_encoding.h"
#include "protocol/body_writer.h"

namespace orvane::broker {

ResponseCallback localResponse(std::shared_ptr<LocalGate> gate, uint64_t node, std::shared_ptr<LocalCall> call) {
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [gate = std::move(gate), node, call = std::move(call), once](OvResult result, const Variant* data) {
    if (once->exchange(true)) return;
    std::vector<uint8_t> value;
    if (data != nullptr) {
      protocol::BodyWriter(value).putValue(*data);
    } else {
      value = encodeNoValue();
    }
    uint64_t pendingId = 0;
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      call->answered = true;
      if (call->inCall) {
        call->result = result;
        call->value = std::move(value);
        return;
      }
      pendingId = call->pendingId;
    }
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->router == nullptr) return;
    asio::post(gate->loop, [gate, node, pendingId, result, value = std::move(value)]() mutable {
      // On the main loop. A broker that stopped (and perhaps started
      // again with a gate of its own) left this gate without a router.
      Router* router = nullptr;
      {
        std::lock_guard<std::mutex> lock(gate->mutex);
        router = gate->router;
      }
      if (router != nullptr) router->onLocalAnswer(node, pendingId, result, std::move(value));
    });
  };
}

void reportLocalChange(const std::shared_ptr<LocalGate>& gate, uint64_t node, const std::string& address,
                       OvResult status, const Variant* value) {
  std::vector<uint8_t> encoded;
  if (value != nullptr && ovIsGood(status)) {
    protocol::BodyWriter(encoded).putValue(*value);
  } else {
    encoded = encodeNoValue();
  }
  std::lock_guard<std::mutex> lock(gate->mutex);
  if (gate->router == nullptr) return;
  asio::post(gate->loop, [gate, node, address, status, encoded = std::move(encoded)] {
    Router* router = nullptr;
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      router = gate->router;
    }
    if (router != nullptr) router->onLocalChange(node, address, status, encoded);
  });
}

LocalAttachment::~LocalAttachment() {
  std::unique_lock<std::mutex> lock(gate_->mutex);
  Router* router = gate_->router;
  if (router == nullptr) return;
  // From inside a node call (the router lock held), or on the main loop:
  // a wait for the main loop would wait for this thread.
  if (gate_->routerMutex->heldByThisThread() || gate_->io->inThisThread()) {
    lock.unlock();
    RouterLock routing(*gate_->routerMutex);
    router->detachLocal(id_);
    return;
  }
  auto detached = std::make_shared<std::promise<void>>();
  asio::post(gate_->loop, [gate = gate_, id = id_, detached] {
    Router* live = nullptr;
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      live = gate->router;
    }
    if (live != nullptr) live->detachLocal(id);
    detached->set_value();
  });
  lock.unlock();
  // Bounded like the broker's own stop: a loop that no longer runs leaves
  // the handler queued, and nothing can call the node then either.
  detached->get_future().wait_for(std::chrono::seconds(5));
}

}  // namespace orvane::broker
