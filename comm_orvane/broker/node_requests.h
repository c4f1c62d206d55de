// Node requests on their way through the broker: routed to the provider
// that owns the address (or answered from the registry), forwarded as a
// frame or called directly on a node of this process, held as pending
// requests until the provider answers or the node's timeout ends them,
// and completed to the client or to the bulk request they belong to.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/access_control.h"
#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/peers.h"
#include "broker/pending_requests.h"
#include "broker/provider_directory.h"
#include "middleware/i_provider_node.h"
#include "protocol/frame_assembler.h"

namespace orvane::broker {

class BrokerConnection;
class BulkHandler;
class LocalNodeHandler;
class SubscriptionEngine;

// Browse and metadata answers may need the registry; a write or create
// makes the subscription engine read the node at once.
bool keepsAddress(protocol::Operation op);

class NodeRequests {
 public:
  NodeRequests(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context, Peers& peers,
               const ProviderDirectory& directory, LocalNodeHandler& localNodes, BulkHandler& bulks,
               SubscriptionEngine& engine, AccessControl& access);
  NodeRequests(const NodeRequests&) = delete;
  NodeRequests& operator=(const NodeRequests&) = delete;

  // A client's Read, Write, Browse, ... of one address.
  void onRequest(BrokerConnection& connection, protocol::InFrame& frame);
  // A provider's Response, and its ResponseBatch to a NodeBatch.
  void onAnswer(BrokerConnection& connection, protocol::InFrame& frame);
  void onAnswerBatch(BrokerConnection& connection, protocol::InFrame& frame);
  // A later answer of a local node (local_nodes.h) to a pending request.
  void onLocalAnswer(uint64_t node, uint64_t pendingId, OvResult result, std::vector<uint8_t>&& value);
  // The provider (connection or local node) is gone: what it had not
  // answered is answered OV_COMMUNICATION_ERROR.
  void abandonProvider(uint64_t provider);

  // What became of a request handed to a provider: on its way (its answer
  // completes the pending request), refused (the provider's queue is full
  // or it is gone), or answered at once by a local node (in `result` and
  // `value`, already finished, pending nothing).
  struct Forwarded {
    enum class Kind { Sent, Refused, Answered } kind = Kind::Refused;
    OvResult result = OV_OK;
    std::vector<uint8_t> value;
  };
  Forwarded forward(const Registration& provider, PendingRequest&& pending, protocol::Operation op,
                    std::vector<uint8_t>&& body);
  // Holds a request sent by other means (a batch) until its answer or its
  // node timeout; returns its pending id.
  uint64_t hold(PendingRequest&& pending, const Registration& provider);
  // Takes back a held request that could not be sent.
  void takeBack(uint64_t pendingId);
  // Arms the timeout timer for the earliest deadline.
  void armTimer();

 private:
  // Hands one request to a node on this thread: one attached to the broker
  // (`id` a local node id) or one of an in-process provider (`id` its
  // connection), which `invoke` calls. `called` false: `invoke` could not
  // call it, and `pending` is untouched.
  using NodeInvoke =
      std::function<bool(protocol::Operation, const std::string&, const Variant*, const ResponseCallback&)>;
  Forwarded callNode(uint64_t id, const Registration& provider, PendingRequest&& pending, protocol::Operation op,
                     const std::vector<uint8_t>& body, const NodeInvoke& invoke, bool& called);
  uint32_t timeoutOf(const Registration& provider) const;
  // One answer of a provider connection to the pending request `requestId`.
  void takeProviderAnswer(BrokerConnection& connection, uint64_t requestId, OvResult result,
                          std::vector<uint8_t>&& value);
  void complete(PendingRequest&& pending, OvResult result, std::vector<uint8_t>&& value);
  void onTimer();

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  Peers& peers_;
  const ProviderDirectory& directory_;
  LocalNodeHandler& localNodes_;
  BulkHandler& bulks_;
  SubscriptionEngine& engine_;
  AccessControl& access_;
  PendingRequests pending_;
  asio::steady_timer timer_;
  Clock::time_point armedAt_ = Clock::time_point::max();
};

}  // namespace orvane::broker
