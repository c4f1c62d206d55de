// The node calls of an in-process channel: a provider whose "ipc://"
// connection reaches a broker of its own process serves its nodes to that
// broker through this, and the broker's loop thread calls them directly,
// with no request or answer frame in between. Everything else (hello,
// heartbeats, registrations and their verdicts, events, change reports,
// samples, bulk batches) still travels on the channel, so the life cycle
// of the provider is the same as over the socket.
//
// Threading: serve() and withdraw() on the provider's middleware thread;
// call() on the broker's loop thread. call() does not hold the lock while
// the node runs, so a node may stop its provider from inside its call; the
// provider itself makes sure no call into a node outlives unregisterNode
// or stop (provider_engine.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "middleware/i_provider_node.h"
#include "protocol/operation.h"

namespace orvane::transport {

class InProcessCalls {
 public:
  // Calls the provider's node that serves `address` for one request; the
  // node answers through `respond`, inside the call or later. False when
  // the provider no longer serves this channel: the request then goes as a
  // frame, as it would without this.
  using Handler = std::function<bool(protocol::Operation op, const std::string& address, const Variant* value,
                                     const ResponseCallback& respond)>;

  void serve(Handler handler);
  void withdraw();
  bool call(protocol::Operation op, const std::string& address, const Variant* value, const ResponseCallback& respond);

 private:
  std::mutex mutex_;
  std::shared_ptr<const Handler> handler_;
};

}  // namespace orvane::transport
