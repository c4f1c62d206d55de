// The broker's request handling: every frame of every connection comes in
// here and goes to the handler of its concern; the router itself only
// dispatches.
//
//   session_handler       hello, login, heartbeats, silence, connection ends
//   node_requests         node requests: routing, forwarding, answers, timeouts
//   bulk_handler          bulk requests fanned out in batches (bulk_state)
//   registration_handler  provider registrations in the provider directory
//   local_node_handler    nodes attached to the broker itself
//   subscription_handler  subscription frames, for the subscription engine
//   peers                 the connected peers and the answers sent to them
//   access                who may do what: every handler asks it before it
//                         acts on an address (access_control.h)
//
// Every frame of a greeted peer passes dispatch(), the one place that sees
// each request before a handler acts on it.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "broker/access_control.h"
#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/bulk_handler.h"
#include "broker/local_node_handler.h"
#include "broker/local_nodes.h"
#include "broker/node_requests.h"
#include "broker/out_frame.h"
#include "broker/peers.h"
#include "broker/provider_directory.h"
#include "broker/registration_handler.h"
#include "broker/send_budget.h"
#include "broker/session_handler.h"
#include "broker/subscription_engine.h"
#include "broker/subscription_handler.h"
#include "protocol/frame_assembler.h"
#include "transport/in_process_calls.h"

namespace orvane::broker {

class BrokerConnection;
class LoginService;

class Router final : public EngineHost {
 public:
  // `logins` checks the credentials of remote peers; null when the broker
  // has no TCP listener (a remote peer is then refused).
  Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context,
         LoginService* logins = nullptr);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router() override;

  // Puts the rules in force; a rules file that cannot be used is a bad code.
  OvResult start(std::string& error);
  // Reads the rules file again (SIGHUP).
  void reloadRules() { access_.reload(); }
  const AccessControl& access() const { return access_; }

  // `calls`: a channel of this process, whose provider's nodes are called
  // directly (in_process_calls.h); null for a socket.
  // `uid`: the user of a local peer, from its socket's credentials.
  void onAccepted(const std::shared_ptr<BrokerConnection>& connection,
                  std::shared_ptr<transport::InProcessCalls> calls = nullptr, uid_t uid = static_cast<uid_t>(-1));
  void onFrame(BrokerConnection& connection, protocol::InFrame& frame);
  void onMalformedStream(BrokerConnection& connection);
  void onHandshakeFailed(BrokerConnection& connection);
  uint64_t nextConnectionId() { return sessions_.nextConnectionId(); }
  // What the queues of all connections may hold together.
  SendBudget& sendBudget() { return sendBudget_; }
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
  void setLocalGate(std::shared_ptr<LocalGate> gate) { localNodes_.setGate(std::move(gate)); }

  // EngineHost. A Sample for a local node is read from it directly.
  bool sendTo(uint64_t connection, OutFrame&& frame) override;
  size_t queuedTo(uint64_t connection) const override;
  const Registration* resolve(std::string_view address) const override { return directory_.resolve(address); }
  bool mayWatch(uint64_t connection, std::string_view address) override;
  uint64_t accessGeneration() const override { return access_.generation(); }

 private:
  // A greeted peer's frame, to the handler of its operation.
  void dispatch(BrokerConnection& connection, protocol::InFrame& frame);
  // The rules changed: registrations no longer granted are withdrawn, and
  // subscriptions decide again what their clients may see.
  void onRulesChanged();
  // A provider connection or local node is gone: its registrations,
  // subscriptions and unanswered requests with it.
  void forgetProvider(uint64_t id);

  SendBudget sendBudget_;
  Peers peers_;
  AccessControl access_;
  ProviderDirectory directory_;
  RegistrationHandler registrations_;
  LocalNodeHandler localNodes_;
  NodeRequests requests_;
  BulkHandler bulks_;
  SessionHandler sessions_;
  SubscriptionHandler subscriptions_;
  // Last: its timers and frames refer to the members above.
  SubscriptionEngine engine_;
};

}  // namespace orvane::broker
