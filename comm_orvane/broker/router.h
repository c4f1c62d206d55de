// The broker's request handling: sessions, provider registrations,
// forwarding of node and bulk requests to the providers that own their
// addresses, answers, timeouts and provider loss.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/local_nodes.h"
#include "broker/out_frame.h"
#include "broker/pending_requests.h"
#include "broker/provider_directory.h"
#include "protocol/body_reader.h"
#include "protocol/frame_assembler.h"
#include "subscriptions/subscription_engine.h"
#include "transport/in_process_calls.h"

namespace orvane::broker {

class BrokerConnection;
class LoginService;

class Router final : public subscriptions::EngineHost {
 public:
  // `logins` checks the credentials of remote peers; null when the broker
  // has no TCP listener (a remote peer is then refused).
  Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context,
         LoginService* logins = nullptr);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router() override;

  // `calls`: a channel of this process, whose provider's nodes are called
  // directly (in_process_calls.h); null for a socket.
  void onAccepted(const std::shared_ptr<BrokerConnection>& connection,
                  std::shared_ptr<transport::InProcessCalls> calls = nullptr);
  void onFrame(BrokerConnection& connection, protocol::InFrame& frame);
  void onMalformedStream(BrokerConnection& connection);
  void onHandshakeFailed(BrokerConnection& connection);
  uint64_t nextConnectionId() { return nextConnectionId_++; }
  void onStalledStream(BrokerConnection& connection);
  void onClosed(BrokerConnection& connection);
  void closeAll();

  // Nodes of the broker's own process (see local_nodes.h). attachLocal
  // gives the registration's verdict (`reportsChanges`: the node reports its
  // own changes through onLocalChange and is never sampled); after
  // detachLocal no call into the node starts, and the requests it had not
  // answered are answered OV_COMMUNICATION_ERROR, as for a provider that
  // went away.
  OvResult attachLocal(uint64_t id, std::string_view pattern, IProviderNode& node, bool reportsChanges);
  void detachLocal(uint64_t id);
  void onLocalAnswer(uint64_t node, uint64_t pendingId, OvResult result, std::vector<uint8_t>&& value);
  void onLocalChange(uint64_t node, const std::string& address, OvResult status, const std::vector<uint8_t>& value);
  void onLocalSample(uint64_t node, uint64_t requestId, const std::vector<uint8_t>& body);
  void setLocalGate(std::shared_ptr<LocalGate> gate) { localGate_ = std::move(gate); }

  // EngineHost. A Sample for a local node is read from it directly.
  bool sendTo(uint64_t connection, OutFrame&& frame) override;
  size_t queuedTo(uint64_t connection) const override;
  const Registration* resolve(std::string_view address) const override { return directory_.resolve(address); }

 private:
  struct Peer {
    std::shared_ptr<BrokerConnection> connection;
    uint64_t instance = 0;
    // Silence: a peer announces in its heartbeats how long it may stay
    // silent (its own idle limit); one silent for longer while it waits for
    // no answer of ours is stopped or hung, and is dropped.
    Clock::time_point lastHeard;
    uint32_t silenceLimitMs = 0;                       // 0: never announced, never dropped for silence
    uint32_t answersOwed = 0;                          // its node and bulk requests not yet answered
    std::shared_ptr<transport::InProcessCalls> calls;  // set for a channel of this process
  };
  struct BulkEntry {
    std::string address;
    OvResult result = OV_OK;
    uint64_t timestamp = 0;
    std::vector<uint8_t> value;  // encoded value
  };
  struct Bulk {
    uint64_t client = 0;
    uint64_t clientRequestId = 0;
    std::vector<BulkEntry> entries;
    size_t remaining = 0;
  };
  // What to do with one node request: answer now, or ask a provider.
  struct Route {
    const Registration* provider = nullptr;
    OvResult result = OV_OK;
    std::vector<uint8_t> value;
  };

  void handleHello(BrokerConnection& connection, protocol::InFrame& frame);
  void greet(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role);
  void refuseHello(BrokerConnection& connection, uint64_t requestId, OvResult code);
  void handleNodeRequest(BrokerConnection& connection, protocol::InFrame& frame);
  void handleBulkRequest(BrokerConnection& connection, protocol::InFrame& frame);
  void handleProviderAnswer(BrokerConnection& connection, protocol::InFrame& frame);
  void handleResponseBatch(BrokerConnection& connection, protocol::InFrame& frame);
  // One answer of a provider connection to the pending request `requestId`.
  void takeProviderAnswer(BrokerConnection& connection, uint64_t requestId, OvResult result,
                          std::vector<uint8_t>&& value);
  void handleRegistration(BrokerConnection& connection, protocol::InFrame& frame);
  void handleSubscriptionFrame(BrokerConnection& connection, protocol::InFrame& frame);

  Route route(protocol::Operation op, std::string_view address);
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
  // Hands one request to a node on this thread: one attached to the broker
  // (`id` a local node id) or one of an in-process provider (`id` its
  // connection), which `invoke` calls. `called` false: `invoke` could not
  // call it, and `pending` is untouched.
  using NodeInvoke =
      std::function<bool(protocol::Operation, const std::string&, const Variant*, const ResponseCallback&)>;
  Forwarded callNode(uint64_t id, const Registration& provider, PendingRequest&& pending, protocol::Operation op,
                     const std::vector<uint8_t>& body, const NodeInvoke& invoke, bool& called);
  uint32_t timeoutOf(const Registration& provider) const;

  // The entries of one bulk request for one provider connection, gathered
  // into NodeBatch frames: one frame each way instead of one per entry.
  struct ProviderBatch {
    std::vector<uint8_t> body;      // count placeholder, then the entries
    std::vector<uint64_t> ids;      // pending request ids, in entry order
    std::vector<uint32_t> indexes;  // bulk entry index of each
  };
  // Adds one request to `batch` (pending from now on); false when the
  // provider's queue is full or it is gone.
  bool addToBatch(ProviderBatch& batch, const Registration& provider, PendingRequest&& pending, protocol::Operation op,
                  std::string_view address, const protocol::ValueView& value);
  // Sends the batch; false (with every request of it taken back) when the
  // provider's queue is full or it is gone.
  bool sendBatch(uint64_t provider, ProviderBatch& batch);
  // Reads every address of a Sample from the local node and hands the
  // answers to the engine once all are in (never inside sendTo: the engine
  // records the sample after sending it).
  void sampleLocal(IProviderNode& node, uint64_t id, uint64_t requestId, const std::vector<uint8_t>& body);
  // Turns an answer into what the client gets (registry fallbacks).
  void finish(protocol::Operation op, std::string_view address, OvResult& result, std::vector<uint8_t>& value);
  void complete(PendingRequest&& pending, OvResult result, std::vector<uint8_t>&& value);
  void completeBulkEntry(uint64_t bulkId, uint32_t index, OvResult result, std::vector<uint8_t>&& value);
  void sendBulkAnswer(Bulk& bulk);

  void answer(uint64_t connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  void answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  void refuseFrame(BrokerConnection& connection, const protocol::FrameHeader& header);
  void armTimer();
  void onTimer();
  void armSilenceCheck();
  void dropSilentPeers();
  void dropProvider(uint64_t connection);

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  LoginService* logins_;
  // Verdicts of the login service arrive as posted handlers; this tells
  // them whether the router still exists.
  std::shared_ptr<Router*> alive_;
  uint64_t nextConnectionId_ = 1;
  asio::steady_timer timer_;
  asio::steady_timer silenceTimer_;
  Clock::time_point armedAt_ = Clock::time_point::max();
  std::unordered_map<uint64_t, Peer> peers_;
  ProviderDirectory directory_;
  PendingRequests pending_;
  std::unordered_map<uint64_t, Bulk> bulks_;
  uint64_t nextBulkId_ = 1;
  std::unordered_map<uint64_t, IProviderNode*> localNodes_;
  std::shared_ptr<LocalGate> localGate_;
  // Last: its timers and frames refer to the members above.
  subscriptions::SubscriptionEngine engine_;
};

}  // namespace orvane::broker
