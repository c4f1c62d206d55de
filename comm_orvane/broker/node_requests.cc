/*
 * Takes a client's request for one address, checks it, and either answers it with what routing
 * returns or hands it to the owning provider through forward(). There it becomes a call on a local
 * node, a direct call on a node in this process, or a frame on the provider's connection. A
 * request that is sent waits in pending_ under the id it gets there. An answer, a deadline or the
 * loss of the provider takes it out again, and complete() finishes it. Entries leave pending_
 * before they are completed, so that none is finished twice.
 */
#include "broker/node_requests.h"

#include <mutex>

#include "broker/broker_connection.h"
#include "broker/bulk_handler.h"
#include "broker/local_node_handler.h"
#include "broker/local_nodes.h"
#include "broker/registry_answers.h"
#include "broker/subscription_engine.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "protocol/limits.h"
#include "protocol/node_call.h"
#include "transport/in_process_calls.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::FrameHeader;
using protocol::InFrame;
using protocol::Operation;
using protocol::ValueView;

// For other operations onRequest() leaves the pending address empty, and complete() then passes
// that empty address on. An operation whose completion comes to need the address has to be added
// here.
bool keepsAddress(Operation op) {
  return op == Operation::Browse || op == Operation::Metadata || op == Operation::Write || op == Operation::Create;
}

namespace {

// The body must be exactly one value: a well-formed value followed by one more byte is rejected.
bool isValidValue(const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  ValueView view;
  return reader.getValueView(view) && reader.atEnd();
}

}  // namespace

NodeRequests::NodeRequests(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context,
                           Peers& peers, const ProviderDirectory& directory, LocalNodeHandler& localNodes,
                           BulkHandler& bulks, SubscriptionEngine& engine, AccessControl& access)
    : options_(options),
      counters_(counters),
      peers_(peers),
      directory_(directory),
      localNodes_(localNodes),
      bulks_(bulks),
      engine_(engine),
      access_(access),
      timer_(context) {}

void NodeRequests::onRequest(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string_view address;
  ValueView value;
  if (!reader.getStringView(address) || !reader.getValueView(value) || !reader.atEnd()) {
    return peers_.refuseFrame(connection, frame.header);
  }
  if (protocol::addressTooLong(address)) {
    return peers_.answer(connection, frame.header.requestId, OV_LIMIT_MAX, encodeNoValue());
  }
  // Checked before routing, so a client without the right gets the same answer whether or not the
  // address has a provider.
  if (!access_.permits(connection.id(), AccessControl::accessOf(op), address)) {
    return peers_.answer(connection, frame.header.requestId, OV_PERMISSION_DENIED, encodeNoValue());
  }
  Route target = routeRequest(directory_, op, address);
  if (target.provider == nullptr) {
    access_.filterAnswer(connection.id(), op, address, target.result, target.value);
    return peers_.answer(connection, frame.header.requestId, target.result, std::move(target.value));
  }
  PendingRequest pending;
  pending.client = connection.id();
  pending.clientRequestId = frame.header.requestId;
  pending.op = op;
  // Copied, because `address` is a view into the frame body, which the pending request can
  // outlive.
  if (keepsAddress(op)) pending.address.assign(address);
  // The request body travels on to the provider as it came.
  Forwarded outcome = forward(*target.provider, std::move(pending), op, std::move(frame.body));
  if (outcome.kind == Forwarded::Kind::Refused) {
    peers_.answer(connection, frame.header.requestId, OV_TOO_MANY_OPERATIONS, encodeNoValue());
  } else if (outcome.kind == Forwarded::Kind::Answered) {
    // `address` can still be read here: forward() takes the body by reference and moves it away
    // only to build a frame, which ends as Sent or Refused, never as Answered.
    access_.filterAnswer(connection.id(), op, address, outcome.result, outcome.value);
    peers_.answer(connection, frame.header.requestId, outcome.result, std::move(outcome.value));
  }
}

uint32_t NodeRequests::timeoutOf(const Registration& provider) const {
  return provider.timeoutMs != 0 ? provider.timeoutMs : options_.defaultNodeTimeoutMs;
}

NodeRequests::Forwarded NodeRequests::forward(const Registration& provider, PendingRequest&& pending, Operation op,
                                              std::vector<uint8_t>&& body) {
  // Starts as Refused, so each early return below that leaves it unchanged tells the caller that
  // nothing is pending.
  Forwarded outcome;
  if (isLocalNodeId(provider.connection)) {
    IProviderNode* local = localNodes_.find(provider.connection);
    if (local == nullptr) return outcome;
    IProviderNode& node = *local;
    bool called = false;
    return callNode(
        provider.connection, provider, std::move(pending), op, body,
        [&node](Operation op, const std::string& address, const Variant* data, const ResponseCallback& respond) {
          return protocol::callNodeOperation(node, op, address, data, respond);
        },
        called);
  }
  Peer* peer = peers_.find(provider.connection);
  if (peer == nullptr) return outcome;
  if (peer->calls != nullptr) {
    // A provider of this process: its node runs here, no frame either way.
    const std::shared_ptr<transport::InProcessCalls> calls = peer->calls;
    bool called = false;
    Forwarded direct = callNode(
        provider.connection, provider, std::move(pending), op, body,
        [&calls](Operation op, const std::string& address, const Variant* data, const ResponseCallback& respond) {
          return calls->call(op, address, data, respond);
        },
        called);
    if (called) {
      increment(counters_.inProcessProviderCalls);
      return direct;
    }
    // No longer served directly (the provider is going away): as a frame.
    peer = peers_.find(provider.connection);
    // Looked up again instead of reusing the earlier pointer, since the provider may have left
    // during the attempted call.
    if (peer == nullptr) return outcome;
  }
  std::shared_ptr<BrokerConnection> target = peer->connection;
  // Tested before the request is held, so a refusal leaves nothing in pending_ to undo. With a
  // limit of 100, a request is still taken at 99 queued frames and refused at 100.
  if (target->queued() >= options_.sendQueueLimit || !target->hasRoomFor(body.size())) {
    increment(counters_.requestsRefusedQueueFull);
    return outcome;
  }
  pending.provider = provider.connection;
  // Held before sending because the frame must carry the new id. The client's own id stays in the
  // pending request: two clients may both use 7, and their answers still find the right one.
  const uint64_t id = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutOf(provider)));
  FrameHeader header;
  header.operation = op;
  header.requestId = id;
  if (!target->send(makeFrame(header, std::move(body)))) {
    // Without this the timeout would complete a request that the caller has already been told was
    // refused.
    takeBack(id);
    return outcome;
  }
  increment(counters_.requestsForwarded);
  armTimer();
  outcome.kind = Forwarded::Kind::Sent;
  return outcome;
}

// The node runs on this thread, inside this call. What it answers before
// returning is taken at once; a later answer completes the pending request
// that is left behind, as a provider's answer frame would.
NodeRequests::Forwarded NodeRequests::callNode(uint64_t id, const Registration& provider, PendingRequest&& pending,
                                               Operation op, const std::vector<uint8_t>& body, const NodeInvoke& invoke,
                                               bool& called) {
  Forwarded outcome;
  outcome.kind = Forwarded::Kind::Answered;
  // Set before decoding, so that a malformed body is answered as a protocol error here and not
  // tried again as a frame.
  called = true;
  BodyReader reader(body.data(), body.size());
  std::string address;
  Variant value;
  if (!reader.getString(address) || ovIsBad(reader.getValue(value)) || !reader.atEnd()) {
    outcome.result = OV_COMM_PROTOCOL_ERROR;
    outcome.value = encodeNoValue();
    return outcome;
  }
  auto call = std::make_shared<LocalCall>();
  const ResponseCallback respond = localResponse(localNodes_.gate(), id, call);
  const Variant* data = value.type() == VariantType::Unknown ? nullptr : &value;
  // Before the call: a node may detach itself inside it, and its registration with it.
  const uint32_t timeoutMs = timeoutOf(provider);
  if (!invoke(op, address, data, respond)) {
    // `pending` has not been moved from yet, so forward() can still send the same request as a
    // frame.
    called = false;
    outcome.kind = Forwarded::Kind::Refused;
    return outcome;
  }
  if (isLocalNodeId(id)) increment(counters_.localNodeCalls);
  // The lock is held until return. Whoever takes it next finds inCall false and, if no answer had
  // come, pendingId already set.
  std::lock_guard<std::mutex> lock(call->mutex);
  call->inCall = false;
  if (call->answered) {
    outcome.result = call->result;
    outcome.value = std::move(call->value);
    // An answer given at once bypasses complete(), so its fallbacks and write notification are
    // repeated here. Access filtering is not: the caller has to do it, as onRequest() does.
    applyRegistryFallbacks(directory_, op, address, outcome.result, outcome.value);
    if (ovIsGood(outcome.result) && (op == Operation::Write || op == Operation::Create)) engine_.onNodeWritten(address);
    return outcome;
  }
  pending.provider = id;
  call->pendingId = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutMs));
  armTimer();
  outcome.kind = Forwarded::Kind::Sent;
  return outcome;
}

// Does not arm the timer: the caller must call armTimer() afterwards, once being enough for a
// whole batch.
uint64_t NodeRequests::hold(PendingRequest&& pending, const Registration& provider) {
  pending.provider = provider.connection;
  return pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutOf(provider)));
}

// The request is dropped without completing it, so answering the client or the bulk is left to the
// caller.
void NodeRequests::takeBack(uint64_t pendingId) {
  PendingRequest dropped;
  pending_.take(pendingId, dropped);
}

void NodeRequests::onAnswer(BrokerConnection& connection, InFrame& frame) {
  takeProviderAnswer(connection, frame.header.requestId, frame.header.result, std::move(frame.body));
}

void NodeRequests::onAnswerBatch(BrokerConnection& connection, InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count)) {
    increment(counters_.malformedFrames);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t requestId = 0;
    int32_t result = 0;
    ValueView value;
    if (!reader.getU64(requestId) || !reader.getI32(result) || !reader.getValueView(value)) {
      // What came before stands; the rest ends with its node timeout.
      increment(counters_.malformedFrames);
      return;
    }
    // Encoded into a buffer of its own, since the view points into the body that all entries of
    // the batch share.
    takeProviderAnswer(connection, requestId, result, encodeValue(value));
  }
  if (!reader.atEnd()) increment(counters_.malformedFrames);
}

void NodeRequests::takeProviderAnswer(BrokerConnection& connection, uint64_t requestId, OvResult result,
                                      std::vector<uint8_t>&& answer) {
  const PendingRequest* waiting = pending_.find(requestId);
  if (waiting == nullptr) return;  // late: the request timed out already
  // Checked before the entry is taken, so an answer from the wrong connection leaves the request
  // waiting for its real provider.
  if (waiting->provider != connection.id()) {
    // Only the provider that was asked may answer.
    increment(counters_.malformedFrames);
    return;
  }
  PendingRequest pending;
  pending_.take(requestId, pending);
  std::vector<uint8_t> value = std::move(answer);
  if (!isValidValue(value)) {
    increment(counters_.malformedFrames);
    // The request is still completed, so the client gets an error now instead of waiting for the
    // timeout.
    result = OV_COMM_PROTOCOL_ERROR;
    value = encodeNoValue();
  }
  complete(std::move(pending), result, std::move(value));
}

void NodeRequests::onLocalAnswer(uint64_t node, uint64_t pendingId, OvResult result, std::vector<uint8_t>&& value) {
  const PendingRequest* waiting = pending_.find(pendingId);
  if (waiting == nullptr || waiting->provider != node) return;  // timed out, or the node was detached
  PendingRequest pending;
  pending_.take(pendingId, pending);
  complete(std::move(pending), result, std::move(value));
}

void NodeRequests::abandonProvider(uint64_t provider) {
  PendingRequests::Taken lost;
  // All entries are taken out first, since completing one runs other components while the loop is
  // going.
  pending_.takeByProvider(provider, lost);
  for (auto& entry : lost) complete(std::move(entry.second), OV_COMMUNICATION_ERROR, encodeNoValue());
}

void NodeRequests::complete(PendingRequest&& pending, OvResult result, std::vector<uint8_t>&& value) {
  // The fallbacks come before the filter, so that whatever they put into the answer is filtered
  // for this client too.
  applyRegistryFallbacks(directory_, pending.op, pending.address, result, value);
  if (ovIsGood(result) && (pending.op == Operation::Write || pending.op == Operation::Create)) {
    engine_.onNodeWritten(pending.address);
  }
  access_.filterAnswer(pending.client, pending.op, pending.address, result, value);
  // A bulk id of 0 marks a single request, answered directly; otherwise the result fills entry
  // `index` of that bulk.
  if (pending.bulk != 0) return bulks_.completeEntry(pending.bulk, pending.index, result, std::move(value));
  peers_.answer(pending.client, pending.clientRequestId, result, std::move(value));
}

void NodeRequests::armTimer() {
  const auto earliest = pending_.earliestDeadline();
  // An earlier wake-up is kept. Armed for 500 ms, a deadline at 800 changes nothing, while one at
  // 300 moves the timer. If the request due at 500 is answered first, the timer still fires then,
  // finds nothing expired and is armed for 800.
  if (!earliest || *earliest >= armedAt_) return;
  armedAt_ = *earliest;
  timer_.expires_at(*earliest);
  timer_.async_wait([this](const std::error_code& error) {
    // Moving the timer cancels the previous wait, which ends here; armedAt_ already belongs to the
    // new one.
    if (error) return;
    // Reset before onTimer(), or armTimer() would compare with the past time and ignore later
    // deadlines.
    armedAt_ = Clock::time_point::max();
    onTimer();
  });
}

void NodeRequests::onTimer() {
  PendingRequests::Taken expired;
  pending_.takeExpired(Clock::now(), expired);
  for (auto& entry : expired) {
    increment(counters_.requestsTimedOut);
    complete(std::move(entry.second), OV_TIMEOUT, encodeNoValue());
  }
  armTimer();
}

}  // namespace orvane::broker
