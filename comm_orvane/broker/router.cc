/*
 * Joins the parts of the broker and passes each event to the one responsible: frames by their
 * operation, connection changes to the sessions, rule changes to the directory and the
 * subscription engine. Connected peers and nodes attached in-process share one id space, so both
 * can own registrations and are forgotten by the same path. The router keeps little logic of its
 * own beyond the order in which the parts are told.
 */
#include "broker/router.h"

#include "broker/broker_connection.h"

namespace orvane::broker {

using protocol::InFrame;
using protocol::Operation;

// Parts refer to each other in circles: `requests_` receives `bulks_` and `bulks_` receives
// `requests_`. One of them is therefore not yet constructed when it is passed, so these
// constructors may keep such a reference but must not call through it.
Router::Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context, LoginService* logins)
    : sendBudget_(options.sendQueueBytesTotalLimit, counters.bytesQueuedForPeers),
      peers_(options, counters),
      access_(options, counters, context),
      registrations_(options, directory_, peers_, access_),
      localNodes_(registrations_, engine_),
      requests_(options, counters, context, peers_, directory_, localNodes_, bulks_, engine_, access_),
      bulks_(options, counters, peers_, directory_, requests_, access_),
      sessions_(options, counters, context, logins, peers_, access_),
      subscriptions_(counters, peers_, engine_),
      engine_(*this, context, counters, options.defaultNodeTimeoutMs, options.subscriptionLimits) {}

Router::~Router() = default;

OvResult Router::start(std::string& error) {
  // The callback is set before the start, so no change of rules from then on can go unnoticed.
  access_.setOnChange([this] { onRulesChanged(); });
  return access_.start(error);
}

void Router::onRulesChanged() {
  // Patterns a provider may no longer serve go first, so the engine looks at its subscriptions
  // against a directory that already follows the new rules. The provider's connection stays open
  // and keeps its other patterns.
  directory_.withdrawWhere([this](uint64_t connection, const std::string& pattern) {
    // The broker's own nodes are its owner's.
    return !isLocalNodeId(connection) && !access_.mayProvide(connection, pattern);
  });
  engine_.onAccessChanged();
}

void Router::onAccepted(const std::shared_ptr<BrokerConnection>& connection,
                        std::shared_ptr<transport::InProcessCalls> calls, uid_t uid) {
  sessions_.onAccepted(connection, std::move(calls), uid);
}

// A subscription delivers values, so the right to subscribe is not enough without the right to
// read. Otherwise subscribing would be a way around a read rule.
bool Router::mayWatch(uint64_t connection, std::string_view address) {
  // Asked once per subscribed address and change of rules.
  return access_.permits(connection, security::kAccessSubscribe, address) &&
         access_.permits(connection, security::kAccessRead, address);
}

void Router::onMalformedStream(BrokerConnection& connection) { sessions_.onMalformedStream(connection); }

void Router::onHandshakeFailed(BrokerConnection& connection) { sessions_.onHandshakeFailed(connection); }

void Router::onStalledStream(BrokerConnection& connection) { sessions_.onStalledStream(connection); }

void Router::closeAll() {
  access_.stop();
  sessions_.closeAll();
}

void Router::onClosed(BrokerConnection& connection) {
  auto peer = sessions_.onClosed(connection);  // keeps the connection alive until we are done
  forgetProvider(connection.id());
}

// Used for closed connections and detached local nodes alike. Registrations go first, so the
// address no longer resolves to this provider by the time the engine and the waiting requests
// learn that it is gone.
void Router::forgetProvider(uint64_t id) {
  directory_.removeConnection(id);
  engine_.onConnectionClosed(id);
  requests_.abandonProvider(id);
}

void Router::onFrame(BrokerConnection& connection, InFrame& frame) {
  // Until the hello is done, every frame goes to `admit`, whatever its operation. No handler
  // behind `dispatch` therefore sees a peer that has not been admitted.
  if (!connection.helloDone) return sessions_.admit(connection, frame);
  // Noted before dispatching, so even a frame that is refused afterwards counts as a sign of life.
  sessions_.onHeard(connection, frame.header.operation);
  dispatch(connection, frame);
}

void Router::dispatch(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  // Node and bulk operations are recognised as groups; the switch lists the rest one by one. A new
  // operation outside both groups is refused as malformed until it gets a case here.
  if (protocol::isNodeOperation(op)) return requests_.onRequest(connection, frame);
  if (protocol::isBulkOperation(op)) return bulks_.onRequest(connection, frame);
  switch (op) {
    case Operation::Ping:
      return sessions_.onPing(connection, frame);
    case Operation::Response:
      return requests_.onAnswer(connection, frame);
    case Operation::ResponseBatch:
      return requests_.onAnswerBatch(connection, frame);
    case Operation::RegisterNode:
    case Operation::UnregisterNode:
    case Operation::SetNodeTimeout:
    case Operation::RegisterType:
    case Operation::UnregisterType:
      return registrations_.onFrame(connection, frame);
    case Operation::PublishEvent:
      return subscriptions_.onEvent(connection, frame);
    case Operation::SubscriptionCreate:
    case Operation::SubscriptionAdd:
    case Operation::SubscriptionRemove:
    case Operation::SubscriptionModify:
    case Operation::SubscriptionDelete:
    case Operation::SampleResponse:
    case Operation::ChangeReport:
      return subscriptions_.onFrame(connection, frame);
    default:
      return peers_.refuseFrame(connection, frame.header);
  }
}

OvResult Router::attachLocal(uint64_t id, std::string_view pattern, IProviderNode& node, bool reportsChanges) {
  return localNodes_.attach(id, pattern, node, reportsChanges);
}

// The node is detached before its registrations and pending requests are cleared, so that this
// cleanup finds it already gone from `localNodes_`.
void Router::detachLocal(uint64_t id) {
  localNodes_.detach(id);
  forgetProvider(id);
}

void Router::onLocalAnswer(uint64_t node, uint64_t pendingId, OvResult result, std::vector<uint8_t>&& value) {
  requests_.onLocalAnswer(node, pendingId, result, std::move(value));
}

void Router::onLocalChange(uint64_t node, const std::string& address, OvResult status,
                           const std::vector<uint8_t>& value) {
  localNodes_.onChange(node, address, status, value);
}

void Router::onLocalSample(uint64_t node, uint64_t requestId, const std::vector<uint8_t>& body) {
  localNodes_.onSampleAnswer(node, requestId, body);
}

// Local nodes have no connection to queue on, so their frames are handed over directly. For a
// peer, false means it is gone, the body exceeds the frame limit or its queue cannot take the
// frame.
bool Router::sendTo(uint64_t connection, OutFrame&& frame) {
  if (isLocalNodeId(connection)) return localNodes_.sendTo(connection, frame);
  return peers_.sendUnasked(connection, std::move(frame));
}

// An id without a connected peer, such as one that has just closed, reports 0 bytes queued.
size_t Router::queuedTo(uint64_t connection) const { return peers_.queuedTo(connection); }

}  // namespace orvane::broker
