// Nodes served from the broker's own process (the built-in memory provider,
// any IProviderNode that is attached to the broker directly): the broker
// calls them on whichever of its event-loop threads routes the request,
// under the router lock, with no socket in between. A local
// node is a provider of its own to the routing (an id of its own in the
// provider directory, requests pending with its node timeout), so that it
// behaves like any other provider; only the hop is gone.
//
// Threading: the gate is shared between the broker's owner thread, its
// loop threads and whatever thread a node answers on; its mutex guards the
// router pointer, which is null once the broker has stopped. What it hands
// to the router runs on `loop`, under the router lock.
#pragma once

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "middleware/i_provider_node.h"
#include "middleware/ov_result.h"
#include "transport/io_thread.h"

namespace orvane::broker {

class Router;
class RouterMutex;

// Local node ids live apart from connection ids.
inline constexpr uint64_t kFirstLocalNodeId = uint64_t{1} << 62;
inline bool isLocalNodeId(uint64_t id) { return id >= kFirstLocalNodeId; }

struct LocalGate {
  std::mutex mutex;
  Router* router = nullptr;  // null once the broker stopped
  transport::IoThread* io = nullptr;
  asio::any_io_executor loop;  // the main loop, under the router lock
  RouterMutex* routerMutex = nullptr;
};

// One request to a local node, shared by the router and the node's
// ResponseCallback. An answer given inside the node call (the usual case:
// the memory provider answers at once) is kept here and taken by the router
// right after the call, with no pending entry and no hand-off; an answer
// that comes later is handed to the main loop for the pending request.
struct LocalCall {
  std::mutex mutex;
  bool answered = false;
  bool inCall = true;      // the router has not looked yet
  uint64_t pendingId = 0;  // set once the request waits for a later answer
  OvResult result = OV_OK;
  std::vector<uint8_t> value;  // the encoded answer
};

// A node attached to a broker; destroying it detaches the node. After the
// destructor no call into the node starts; called from inside a node call
// (the router lock held) it does not wait for that call. Once the broker has
// stopped there is nothing left to detach. Destroy it on the thread that
// owns the broker, or on one of its loop threads.
class LocalAttachment {
 public:
  LocalAttachment(std::shared_ptr<LocalGate> gate, uint64_t id) : gate_(std::move(gate)), id_(id) {}
  ~LocalAttachment();
  LocalAttachment(const LocalAttachment&) = delete;
  LocalAttachment& operator=(const LocalAttachment&) = delete;

 private:
  std::shared_ptr<LocalGate> gate_;
  const uint64_t id_;
};

// Hands a change that a local node reports of itself (status, value or
// null) to the broker's loop; nothing once the broker has stopped. Any thread.
void reportLocalChange(const std::shared_ptr<LocalGate>& gate, uint64_t node, const std::string& address,
                       OvResult status, const Variant* value);

// The ResponseCallback of one local call: answers once, later calls are
// ignored; after the broker stopped it does nothing.
ResponseCallback localResponse(std::shared_ptr<LocalGate> gate, uint64_t node, std::shared_ptr<LocalCall> call);

}  // namespace orvane::broker
