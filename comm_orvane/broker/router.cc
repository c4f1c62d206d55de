#include "broker/router.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <asio/post.hpp>
#include <mutex>
#include <set>

#include "broker/broker_connection.h"
#include "broker/default_metadata.h"
#include "broker/login_service.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "protocol/node_call.h"
#include "transport/auth_token.h"
#include "transport/handshake.h"

namespace orvane::broker {

// How often silent peers are looked for: their silence limits are seconds.
constexpr uint32_t kSilenceCheckMs = 250;

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::InFrame;
using protocol::Operation;
using protocol::ValueView;

namespace {

// Browse and metadata answers may need the registry; a write or create
// makes the subscription engine read the node at once.
bool keepsAddress(Operation op) {
  return op == Operation::Browse || op == Operation::Metadata || op == Operation::Write || op == Operation::Create;
}

// A batch for one provider is sent once it holds this much, and a new one
// begins: frames stay far below the largest body.
constexpr size_t kBatchFlushBytes = size_t{4} << 20;

const char* registrationName(Operation op) {
  switch (op) {
    case Operation::RegisterNode:
      return "register node";
    case Operation::UnregisterNode:
      return "unregister node";
    case Operation::SetNodeTimeout:
      return "set the timeout of node";
    case Operation::RegisterType:
      return "register type";
    default:
      return "unregister type";
  }
}

// Text from a peer as one log line: control characters (a newline that
// would start a forged line) and backslashes are written as \xNN.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string connectionName(uint64_t id) { return "connection " + std::to_string(id); }

bool isValidValue(const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  ValueView view;
  return reader.getValueView(view) && reader.atEnd();
}

}  // namespace

Router::Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context, LoginService* logins)
    : options_(options),
      counters_(counters),
      logins_(logins),
      alive_(std::make_shared<Router*>(this)),
      timer_(context),
      silenceTimer_(context),
      engine_(*this, context, counters, options.defaultNodeTimeoutMs) {
  armSilenceCheck();
}

Router::~Router() = default;

void Router::onAccepted(const std::shared_ptr<BrokerConnection>& connection,
                        std::shared_ptr<transport::InProcessCalls> calls) {
  Peer& peer = peers_[connection->id()];
  peer.connection = connection;
  peer.calls = std::move(calls);
  peer.lastHeard = Clock::now();
  counters_.connectionsAccepted.fetch_add(1, std::memory_order_relaxed);
}

void Router::closeAll() {
  silenceTimer_.cancel();
  std::vector<std::shared_ptr<BrokerConnection>> open;
  for (auto& peer : peers_) open.push_back(peer.second.connection);
  for (auto& connection : open) connection->close();
}

void Router::onMalformedStream(BrokerConnection& connection) {
  counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
  options_.log.write(LogLevel::Warning,
                     [&] { return connectionName(connection.id()) + ": malformed stream, connection dropped"; });
}

void Router::onHandshakeFailed(BrokerConnection&) {
  counters_.handshakesFailed.fetch_add(1, std::memory_order_relaxed);
}

void Router::onStalledStream(BrokerConnection&) { counters_.streamsStalled.fetch_add(1, std::memory_order_relaxed); }

void Router::onClosed(BrokerConnection& connection) {
  const uint64_t id = connection.id();
  options_.log.write(LogLevel::Info, [&] { return connectionName(id) + " closed"; });
  auto node = peers_.extract(id);  // keeps the connection alive until we are done
  directory_.removeConnection(id);
  engine_.onConnectionClosed(id);
  PendingRequests::Taken lost;
  pending_.takeByProvider(id, lost);
  for (auto& entry : lost) complete(std::move(entry.second), OV_COMMUNICATION_ERROR, encodeNoValue());
}

void Router::dropProvider(uint64_t connection) {
  auto it = peers_.find(connection);
  if (it == peers_.end()) return;
  std::shared_ptr<BrokerConnection> stale = it->second.connection;
  stale->close();
}

bool Router::sendTo(uint64_t connection, OutFrame&& frame) {
  if (isLocalNodeId(connection)) {
    auto local = localNodes_.find(connection);
    const FrameHeader header = protocol::decodeHeader(frame.header.data());
    if (local == localNodes_.end() || header.operation != Operation::Sample) return false;
    sampleLocal(*local->second, connection, header.requestId, frame.body);
    return true;
  }
  auto it = peers_.find(connection);
  if (it == peers_.end()) return false;
  std::shared_ptr<BrokerConnection> peer = it->second.connection;
  // Unasked frames obey the same bounds as answers: none over the frame
  // limit, none beyond the queue's bytes (the sender counts the refusal).
  if (frame.body.size() > protocol::kMaxBodySize || !peer->hasRoomFor(frame.body.size())) return false;
  return peer->send(std::move(frame));
}

namespace {

// The answers of a local node to one Sample, in address order.
struct LocalSample {
  std::mutex mutex;
  std::vector<OvResult> results;
  std::vector<std::vector<uint8_t>> values;
  std::vector<bool> answered;
  size_t remaining;
  explicit LocalSample(size_t count) : results(count, OV_OK), values(count), answered(count, false), remaining(count) {}
};

}  // namespace

void Router::sampleLocal(IProviderNode& node, uint64_t id, uint64_t requestId, const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  uint32_t count = 0;
  if (!reader.getU32(count) || count > reader.remaining() / 4) return;
  std::vector<std::string> addresses(count);
  for (std::string& address : addresses) {
    if (!reader.getString(address)) return;
  }
  auto sample = std::make_shared<LocalSample>(count);
  auto deliver = [gate = localGate_, id, requestId](LocalSample& done) {
    std::vector<uint8_t> answer;
    BodyWriter writer(answer);
    writer.putU32(static_cast<uint32_t>(done.results.size()));
    for (size_t i = 0; i < done.results.size(); ++i) {
      writer.putI32(done.results[i]);
      writer.putBytes(done.values[i].data(), done.values[i].size());
    }
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->router == nullptr) return;
    asio::post(gate->io->context(), [gate, id, requestId, answer = std::move(answer)] {
      Router* router = nullptr;
      {
        std::lock_guard<std::mutex> lock(gate->mutex);
        router = gate->router;
      }
      if (router != nullptr) router->onLocalSample(id, requestId, answer);
    });
  };
  if (count == 0) return deliver(*sample);
  for (uint32_t i = 0; i < count; ++i) {
    ResponseCallback respond = [sample, i, deliver](OvResult result, const Variant* data) {
      std::vector<uint8_t> value;
      if (data != nullptr && ovIsGood(result)) {
        BodyWriter(value).putValue(*data);
      } else {
        value = encodeNoValue();
      }
      {
        std::lock_guard<std::mutex> lock(sample->mutex);
        if (sample->answered[i]) return;
        sample->answered[i] = true;
        sample->results[i] = result;
        sample->values[i] = std::move(value);
        if (--sample->remaining != 0) return;
      }
      deliver(*sample);
    };
    protocol::callNodeOperation(node, Operation::Read, addresses[i], nullptr, respond);
  }
}

void Router::onLocalSample(uint64_t node, uint64_t requestId, const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  engine_.onSampleAnswer(node, requestId, reader);
}

void Router::onLocalChange(uint64_t node, const std::string& address, OvResult status,
                           const std::vector<uint8_t>& value) {
  BodyReader reader(value.data(), value.size());
  ValueView view;
  if (!reader.getValueView(view)) return;
  engine_.onChangeReport(node, address, status, view);
}

size_t Router::queuedTo(uint64_t connection) const {
  auto it = peers_.find(connection);
  return it == peers_.end() ? 0 : it->second.connection->queued();
}

void Router::answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
                    Operation op) {
  if (op == Operation::Response || op == Operation::BulkResponse) {
    auto it = peers_.find(connection.id());
    if (it != peers_.end() && it->second.answersOwed > 0) --it->second.answersOwed;
  }
  FrameHeader header;
  header.operation = op;
  header.result = result;
  header.requestId = requestId;
  if (body.size() > protocol::kMaxBodySize) {
    // No frame may be larger, whatever built it (a merged browse list).
    counters_.answersReplaced.fetch_add(1, std::memory_order_relaxed);
    if (op == Operation::BulkResponse) header.operation = Operation::Response;
    header.result = OV_LIMIT_MAX;
    std::vector<uint8_t>().swap(body);
    body = encodeNoValue();
  }
  if (!connection.hasRoomFor(body.size())) {
    // A peer that does not take its answers holds them in our memory: past
    // the queue's byte bound it gets the code alone, so nothing is lost
    // without a word and the queue grows by headers only.
    counters_.answersReplaced.fetch_add(1, std::memory_order_relaxed);
    if (op == Operation::BulkResponse) header.operation = Operation::Response;
    header.result = OV_TOO_MANY_OPERATIONS;
    std::vector<uint8_t>().swap(body);  // frees it: clear() and `= {}` keep the capacity
  }
  if (!connection.send(makeFrame(header, std::move(body)))) {
    // A peer that does not read its answers would hold them forever.
    counters_.answersUndeliverable.fetch_add(1, std::memory_order_relaxed);
    connection.close();
  }
}

void Router::answer(uint64_t connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
                    Operation op) {
  auto it = peers_.find(connection);
  if (it == peers_.end()) {
    counters_.answersUndeliverable.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::shared_ptr<BrokerConnection> peer = it->second.connection;
  answer(*peer, requestId, result, std::move(body), op);
}

void Router::refuseFrame(BrokerConnection& connection, const FrameHeader& header) {
  counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
  options_.log.write(LogLevel::Warning, [&] {
    return connectionName(connection.id()) + ": refused a malformed frame (operation " +
           std::to_string(static_cast<unsigned>(header.operation)) + ")";
  });
  answer(connection, header.requestId, OV_COMM_PROTOCOL_ERROR, {});
}

void Router::onFrame(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  if (!connection.helloDone) {
    if (op == Operation::Hello && !connection.loginPending) {
      handleHello(connection, frame);
    } else {
      counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
      options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": no hello, dropped"; });
      connection.close();
    }
    return;
  }
  auto peer = peers_.find(connection.id());
  if (peer != peers_.end()) {
    peer->second.lastHeard = Clock::now();
    if (protocol::isNodeOperation(op) || protocol::isBulkOperation(op)) ++peer->second.answersOwed;
  }
  if (protocol::isNodeOperation(op)) return handleNodeRequest(connection, frame);
  if (protocol::isBulkOperation(op)) return handleBulkRequest(connection, frame);
  switch (op) {
    case Operation::Ping: {
      // Its body, when there is one, is the peer's idle limit.
      BodyReader reader(frame.body.data(), frame.body.size());
      uint32_t idleMs = 0;
      if (peer != peers_.end() && reader.getU32(idleMs)) peer->second.silenceLimitMs = idleMs;
      return answer(connection, frame.header.requestId, OV_OK, {}, Operation::Pong);
    }
    case Operation::Response:
      return handleProviderAnswer(connection, frame);
    case Operation::ResponseBatch:
      return handleResponseBatch(connection, frame);
    case Operation::RegisterNode:
    case Operation::UnregisterNode:
    case Operation::SetNodeTimeout:
    case Operation::RegisterType:
    case Operation::UnregisterType:
      return handleRegistration(connection, frame);
    case Operation::PublishEvent: {
      BodyReader reader(frame.body.data(), frame.body.size());
      ValueView data, info;
      if (!reader.getValueView(data) || !reader.getValueView(info) || !reader.atEnd()) {
        counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      // Refused: an info that is no EventInfo, or a node this provider does not serve.
      if (!engine_.onEvent(connection.id(), data, info))
        counters_.eventsDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    case Operation::SubscriptionCreate:
    case Operation::SubscriptionAdd:
    case Operation::SubscriptionRemove:
    case Operation::SubscriptionModify:
    case Operation::SubscriptionDelete:
    case Operation::SampleResponse:
    case Operation::ChangeReport:
      return handleSubscriptionFrame(connection, frame);
    default:
      return refuseFrame(connection, frame.header);
  }
}

void Router::handleSubscriptionFrame(BrokerConnection& connection, InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  const Operation op = frame.header.operation;
  if (op == Operation::SampleResponse) return engine_.onSampleAnswer(connection.id(), frame.header.requestId, reader);
  if (op == Operation::ChangeReport) {
    std::string_view address;
    int32_t code = 0;
    ValueView value;
    if (!reader.getStringView(address) || !reader.getI32(code) || !reader.getValueView(value) || !reader.atEnd()) {
      counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    return engine_.onChangeReport(connection.id(), address, code, value);
  }
  const OvResult result = engine_.command(connection.id(), op, reader);
  if (result == OV_COMM_PROTOCOL_ERROR) counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
  answer(connection, frame.header.requestId, result, {});
}

void Router::handleHello(BrokerConnection& connection, InFrame& frame) {
  if (frame.header.version != protocol::kProtocolVersion) {
    options_.log.write(LogLevel::Warning, [&] {
      return connectionName(connection.id()) + ": refused protocol version " + std::to_string(frame.header.version);
    });
    answer(connection, frame.header.requestId, OV_VERSION_MISMATCH, {}, Operation::HelloAck);
    connection.closeAfterSending();
    return;
  }
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t role = 0, flags = 0;
  uint64_t instance = 0;
  std::string user, password;
  bool wellFormed = reader.getU32(role) && reader.getU32(flags) && reader.getU64(instance);
  const bool hasCredentials = wellFormed && (flags & transport::kHelloHasCredentials) != 0;
  if (hasCredentials) wellFormed = reader.getString(user) && reader.getString(password);
  wellFormed = wellFormed && reader.atEnd();
  // The password must not linger in the reused receive buffer.
  OPENSSL_cleanse(frame.body.data(), frame.body.size());
  if (!wellFormed) {
    OPENSSL_cleanse(password.data(), password.size());
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": malformed hello"; });
    return refuseHello(connection, frame.header.requestId, OV_COMM_PROTOCOL_ERROR);
  }
  if (!connection.stream().remote()) {
    // A local peer is known by its credentials already (SO_PEERCRED).
    OPENSSL_cleanse(password.data(), password.size());
    return greet(connection, frame.header.requestId, instance, role);
  }
  if (!hasCredentials || logins_ == nullptr) {
    counters_.loginsRefused.fetch_add(1, std::memory_order_relaxed);
    options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": no login"; });
    return refuseHello(connection, frame.header.requestId, OV_SEC_UNAUTHORIZED);
  }
  connection.loginPending = true;
  std::weak_ptr<BrokerConnection> weak = peers_[connection.id()].connection;
  std::weak_ptr<Router*> router = alive_;
  const uint64_t requestId = frame.header.requestId;
  logins_->check(
      std::move(user), std::move(password), connection.stream().peerName(), [weak] { return weak.expired(); },
      [router, weak, requestId, instance, role](bool accepted) {
        auto self = router.lock();
        auto peer = weak.lock();
        if (self == nullptr || peer == nullptr || !peer->open()) return;
        peer->loginPending = false;
        if (accepted) return (*self)->greet(*peer, requestId, instance, role);
        (*self)->counters_.loginsRefused.fetch_add(1, std::memory_order_relaxed);
        // The user name and password stay out of the log.
        (*self)->options_.log.write(LogLevel::Warning, [&] { return connectionName(peer->id()) + ": login refused"; });
        (*self)->refuseHello(*peer, requestId, OV_SEC_UNAUTHORIZED);
      });
}

void Router::greet(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role) {
  connection.markGreeted();
  connection.pausesWhenBacklogged = role == static_cast<uint32_t>(transport::PeerRole::Client);
  options_.log.write(LogLevel::Info, [&] {
    using transport::PeerRole;
    const char* what = role == static_cast<uint32_t>(PeerRole::Client)     ? "client"
                       : role == static_cast<uint32_t>(PeerRole::Provider) ? "provider"
                                                                           : "peer of unknown role";
    return connectionName(connection.id()) + ": hello from a " + what;
  });
  connection.authToken = transport::newAuthToken();
  peers_[connection.id()].instance = instance;
  std::vector<uint8_t> body;
  BodyWriter(body).putString(connection.authToken);
  answer(connection, requestId, OV_OK, std::move(body), Operation::HelloAck);
}

void Router::refuseHello(BrokerConnection& connection, uint64_t requestId, OvResult code) {
  answer(connection, requestId, code, {}, Operation::HelloAck);
  connection.closeAfterSending();
}

Router::Route Router::route(Operation op, std::string_view address) {
  Route route;
  const Registration* owner = directory_.resolve(address);
  if (owner != nullptr && !owner->isType) {
    route.provider = owner;
    return route;
  }
  std::vector<std::string> names;
  if (op == Operation::Browse) {
    if (directory_.children(address, names)) {
      route.value = encodeStringList(names);
    } else {
      route.result = OV_INVALID_ADDRESS;
    }
  } else if (op == Operation::Metadata && (owner != nullptr || directory_.hasNode(address))) {
    appendDefaultMetadataValue(route.value, address,
                               owner != nullptr ? DefaultNodeKind::Type : DefaultNodeKind::Folder);
  } else if (owner != nullptr && op == Operation::Read) {
    route.value = owner->typeValue;
  } else {
    route.result = owner != nullptr ? OV_UNSUPPORTED : OV_INVALID_ADDRESS;
  }
  if (route.value.empty()) route.value = encodeNoValue();
  return route;
}

uint32_t Router::timeoutOf(const Registration& provider) const {
  return provider.timeoutMs != 0 ? provider.timeoutMs : options_.defaultNodeTimeoutMs;
}

Router::Forwarded Router::forward(const Registration& provider, PendingRequest&& pending, Operation op,
                                  std::vector<uint8_t>&& body) {
  Forwarded outcome;
  if (isLocalNodeId(provider.connection)) {
    auto local = localNodes_.find(provider.connection);
    if (local == localNodes_.end()) return outcome;
    IProviderNode& node = *local->second;
    bool called = false;
    return callNode(
        provider.connection, provider, std::move(pending), op, body,
        [&node](Operation op, const std::string& address, const Variant* data, const ResponseCallback& respond) {
          return protocol::callNodeOperation(node, op, address, data, respond);
        },
        called);
  }
  auto it = peers_.find(provider.connection);
  if (it == peers_.end()) return outcome;
  if (it->second.calls != nullptr) {
    // A provider of this process: its node runs here, no frame either way.
    const std::shared_ptr<transport::InProcessCalls> calls = it->second.calls;
    bool called = false;
    Forwarded direct = callNode(
        provider.connection, provider, std::move(pending), op, body,
        [&calls](Operation op, const std::string& address, const Variant* data, const ResponseCallback& respond) {
          return calls->call(op, address, data, respond);
        },
        called);
    if (called) {
      counters_.inProcessProviderCalls.fetch_add(1, std::memory_order_relaxed);
      return direct;
    }
    // No longer served directly (the provider is going away): as a frame.
    it = peers_.find(provider.connection);
    if (it == peers_.end()) return outcome;
  }
  std::shared_ptr<BrokerConnection> target = it->second.connection;
  if (target->queued() >= options_.sendQueueLimit || !target->hasRoomFor(body.size())) {
    counters_.requestsRefusedQueueFull.fetch_add(1, std::memory_order_relaxed);
    return outcome;
  }
  pending.provider = provider.connection;
  const uint64_t id = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutOf(provider)));
  FrameHeader header;
  header.operation = op;
  header.requestId = id;
  if (!target->send(makeFrame(header, std::move(body)))) {
    PendingRequest dropped;
    pending_.take(id, dropped);
    return outcome;
  }
  counters_.requestsForwarded.fetch_add(1, std::memory_order_relaxed);
  armTimer();
  outcome.kind = Forwarded::Kind::Sent;
  return outcome;
}

// The node runs on this thread, inside this call. What it answers before
// returning is taken at once; a later answer completes the pending request
// that is left behind, as a provider's answer frame would.
Router::Forwarded Router::callNode(uint64_t id, const Registration& provider, PendingRequest&& pending, Operation op,
                                   const std::vector<uint8_t>& body, const NodeInvoke& invoke, bool& called) {
  Forwarded outcome;
  outcome.kind = Forwarded::Kind::Answered;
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
  const ResponseCallback respond = localResponse(localGate_, id, call);
  const Variant* data = value.type() == VariantType::Unknown ? nullptr : &value;
  // Before the call: a node may detach itself inside it, and its registration with it.
  const uint32_t timeoutMs = timeoutOf(provider);
  if (!invoke(op, address, data, respond)) {
    called = false;
    outcome.kind = Forwarded::Kind::Refused;
    return outcome;
  }
  if (isLocalNodeId(id)) counters_.localNodeCalls.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(call->mutex);
  call->inCall = false;
  if (call->answered) {
    outcome.result = call->result;
    outcome.value = std::move(call->value);
    finish(op, address, outcome.result, outcome.value);
    if (ovIsGood(outcome.result) && (op == Operation::Write || op == Operation::Create)) engine_.onNodeWritten(address);
    return outcome;
  }
  pending.provider = id;
  call->pendingId = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutMs));
  armTimer();
  outcome.kind = Forwarded::Kind::Sent;
  return outcome;
}

OvResult Router::attachLocal(uint64_t id, std::string_view pattern, IProviderNode& node, bool reportsChanges) {
  uint64_t replaced = 0;
  const OvResult result =
      directory_.registerNode(pattern, id, 0, 0, replaced, reportsChanges ? protocol::kNodeReportsChanges : 0);
  if (ovIsGood(result)) localNodes_[id] = &node;
  options_.log.write(ovIsBad(result) ? LogLevel::Warning : LogLevel::Info, [&] {
    return "local node " + std::to_string(id - kFirstLocalNodeId + 1) + (ovIsBad(result) ? ": refused to " : ": ") +
           registrationName(Operation::RegisterNode) + " '" + printable(pattern) + "': " + ovResultName(result);
  });
  return result;
}

void Router::detachLocal(uint64_t id) {
  localNodes_.erase(id);
  directory_.removeConnection(id);
  engine_.onConnectionClosed(id);
  PendingRequests::Taken lost;
  pending_.takeByProvider(id, lost);
  for (auto& entry : lost) complete(std::move(entry.second), OV_COMMUNICATION_ERROR, encodeNoValue());
}

void Router::onLocalAnswer(uint64_t node, uint64_t pendingId, OvResult result, std::vector<uint8_t>&& value) {
  const PendingRequest* waiting = pending_.find(pendingId);
  if (waiting == nullptr || waiting->provider != node) return;  // timed out, or the node was detached
  PendingRequest pending;
  pending_.take(pendingId, pending);
  complete(std::move(pending), result, std::move(value));
}

void Router::handleNodeRequest(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string_view address;
  ValueView value;
  if (!reader.getStringView(address) || !reader.getValueView(value) || !reader.atEnd()) {
    return refuseFrame(connection, frame.header);
  }
  if (protocol::addressTooLong(address)) {
    return answer(connection, frame.header.requestId, OV_LIMIT_MAX, encodeNoValue());
  }
  Route target = route(op, address);
  if (target.provider == nullptr) {
    return answer(connection, frame.header.requestId, target.result, std::move(target.value));
  }
  PendingRequest pending;
  pending.client = connection.id();
  pending.clientRequestId = frame.header.requestId;
  pending.op = op;
  if (keepsAddress(op)) pending.address.assign(address);
  // The request body travels on to the provider as it came.
  Forwarded outcome = forward(*target.provider, std::move(pending), op, std::move(frame.body));
  if (outcome.kind == Forwarded::Kind::Refused) {
    answer(connection, frame.header.requestId, OV_TOO_MANY_OPERATIONS, encodeNoValue());
  } else if (outcome.kind == Forwarded::Kind::Answered) {
    answer(connection, frame.header.requestId, outcome.result, std::move(outcome.value));
  }
}

void Router::handleBulkRequest(BrokerConnection& connection, InFrame& frame) {
  const Operation op = protocol::singleOf(frame.header.operation);
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  // Every entry takes at least 16 bytes, which bounds what we reserve.
  if (!reader.getU32(count) || count > reader.remaining() / 16) return refuseFrame(connection, frame.header);
  struct EntryView {
    std::string_view address;
    ValueView value;
  };
  std::vector<EntryView> views(count);
  for (EntryView& view : views) {
    if (!reader.getStringView(view.address) || !reader.getValueView(view.value)) break;
  }
  if (!reader.atEnd()) return refuseFrame(connection, frame.header);
  uint64_t addressBytes = 0;
  for (const EntryView& view : views) addressBytes += view.address.size();
  if (protocol::bulkAnswerFloor(count, addressBytes) > protocol::kMaxBodySize) {
    // Even without values the answer would not fit in a frame.
    return answer(connection, frame.header.requestId, OV_LIMIT_MAX, {});
  }

  const uint64_t bulkId = nextBulkId_++;
  Bulk& bulk = bulks_[bulkId];
  bulk.client = connection.id();
  bulk.clientRequestId = frame.header.requestId;
  bulk.entries.resize(count);
  bulk.remaining = count;
  auto answerNow = [&bulk](BulkEntry& entry, OvResult result, std::vector<uint8_t>&& value) {
    entry.result = result;
    entry.value = std::move(value);
    entry.timestamp = currentTimestamp();
    --bulk.remaining;
  };
  std::unordered_map<uint64_t, ProviderBatch> batches;
  for (uint32_t i = 0; i < count; ++i) {
    BulkEntry& entry = bulk.entries[i];
    entry.address.assign(views[i].address);
    Route target;
    if (protocol::addressTooLong(entry.address)) {
      target.result = OV_LIMIT_MAX;
      target.value = encodeNoValue();
    } else {
      target = route(op, entry.address);
    }
    if (target.provider == nullptr) {
      answerNow(entry, target.result, std::move(target.value));
      continue;
    }
    PendingRequest pending;
    pending.client = bulk.client;
    pending.clientRequestId = bulk.clientRequestId;
    pending.op = op;
    pending.bulk = bulkId;
    pending.index = i;
    if (keepsAddress(op)) pending.address = entry.address;
    if (!isLocalNodeId(target.provider->connection)) {
      const uint64_t provider = target.provider->connection;
      ProviderBatch& batch = batches[provider];
      if (!addToBatch(batch, *target.provider, std::move(pending), op, entry.address, views[i].value)) {
        answerNow(entry, OV_TOO_MANY_OPERATIONS, encodeNoValue());
      } else if (batch.body.size() >= kBatchFlushBytes) {
        if (!sendBatch(provider, batch)) {
          for (uint32_t index : batch.indexes) answerNow(bulk.entries[index], OV_TOO_MANY_OPERATIONS, encodeNoValue());
        }
        batch = ProviderBatch();
      }
      continue;
    }
    std::vector<uint8_t> body;
    body.reserve(4 + entry.address.size() + protocol::kValueHeaderSize + views[i].value.size);
    BodyWriter writer(body);
    writer.putString(entry.address);
    writer.putI32(static_cast<int32_t>(views[i].value.type));
    writer.putU64(views[i].value.size);
    writer.putBytes(views[i].value.data, static_cast<size_t>(views[i].value.size));
    Forwarded outcome = forward(*target.provider, std::move(pending), op, std::move(body));
    if (outcome.kind != Forwarded::Kind::Sent) {
      const bool refused = outcome.kind == Forwarded::Kind::Refused;
      answerNow(entry, refused ? OV_TOO_MANY_OPERATIONS : outcome.result,
                refused ? encodeNoValue() : std::move(outcome.value));
    }
  }
  for (auto& [provider, batch] : batches) {
    if (batch.ids.empty() || sendBatch(provider, batch)) continue;
    for (uint32_t index : batch.indexes) answerNow(bulk.entries[index], OV_TOO_MANY_OPERATIONS, encodeNoValue());
  }
  if (bulk.remaining == 0) {
    sendBulkAnswer(bulk);
    bulks_.erase(bulkId);
  }
}

bool Router::addToBatch(ProviderBatch& batch, const Registration& provider, PendingRequest&& pending, Operation op,
                        std::string_view address, const ValueView& value) {
  auto it = peers_.find(provider.connection);
  if (it == peers_.end()) return false;
  if (batch.ids.empty() && it->second.connection->queued() >= options_.sendQueueLimit) {
    counters_.requestsRefusedQueueFull.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  pending.provider = provider.connection;
  const uint32_t index = pending.index;
  const uint64_t id = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutOf(provider)));
  BodyWriter writer(batch.body);
  if (batch.body.empty()) writer.putU32(0);  // the count, set when sent
  writer.putU32(static_cast<uint32_t>(op));
  writer.putU64(id);
  writer.putString(address);
  writer.putI32(static_cast<int32_t>(value.type));
  writer.putU64(value.size);
  writer.putBytes(value.data, static_cast<size_t>(value.size));
  batch.ids.push_back(id);
  batch.indexes.push_back(index);
  return true;
}

bool Router::sendBatch(uint64_t provider, ProviderBatch& batch) {
  protocol::storeU32(batch.body.data(), static_cast<uint32_t>(batch.ids.size()));
  auto it = peers_.find(provider);
  FrameHeader header;
  header.operation = Operation::NodeBatch;
  const bool sent = it != peers_.end() && it->second.connection->send(makeFrame(header, std::move(batch.body)));
  if (!sent) {
    for (uint64_t id : batch.ids) {
      PendingRequest dropped;
      pending_.take(id, dropped);
    }
    return false;
  }
  counters_.requestsForwarded.fetch_add(batch.ids.size(), std::memory_order_relaxed);
  armTimer();
  return true;
}

void Router::handleProviderAnswer(BrokerConnection& connection, InFrame& frame) {
  takeProviderAnswer(connection, frame.header.requestId, frame.header.result, std::move(frame.body));
}

void Router::handleResponseBatch(BrokerConnection& connection, InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count)) {
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t requestId = 0;
    int32_t result = 0;
    ValueView value;
    if (!reader.getU64(requestId) || !reader.getI32(result) || !reader.getValueView(value)) {
      // What came before stands; the rest ends with its node timeout.
      counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    takeProviderAnswer(connection, requestId, result, encodeValue(value));
  }
  if (!reader.atEnd()) counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
}

void Router::takeProviderAnswer(BrokerConnection& connection, uint64_t requestId, OvResult result,
                                std::vector<uint8_t>&& answer) {
  const PendingRequest* waiting = pending_.find(requestId);
  if (waiting == nullptr) return;  // late: the request timed out already
  if (waiting->provider != connection.id()) {
    // Only the provider that was asked may answer.
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  PendingRequest pending;
  pending_.take(requestId, pending);
  std::vector<uint8_t> value = std::move(answer);
  if (!isValidValue(value)) {
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    result = OV_COMM_PROTOCOL_ERROR;
    value = encodeNoValue();
  }
  complete(std::move(pending), result, std::move(value));
}

void Router::finish(Operation op, std::string_view address, OvResult& result, std::vector<uint8_t>& value) {
  if (op == Operation::Browse) {
    std::vector<std::string> registered;
    if (result == OV_UNSUPPORTED) {
      // The provider leaves browsing to the registry.
      directory_.children(address, registered);
      value = encodeStringList(registered);
      result = OV_OK;
      return;
    }
    if (ovIsGood(result) && directory_.children(address, registered) && !registered.empty()) {
      // Nodes that other providers registered below this one belong to the answer too.
      std::vector<std::string> names;
      if (!decodeStringList(value, names)) return;
      const std::set<std::string> known(names.begin(), names.end());
      for (std::string& name : registered) {
        if (known.count(name) == 0) names.push_back(std::move(name));
      }
      value = encodeStringList(names);
    }
    return;
  }
  if (op == Operation::Metadata && result == OV_UNSUPPORTED) {
    value.clear();
    appendDefaultMetadataValue(value, address, DefaultNodeKind::ProviderNode);
    result = OV_OK;
  }
}

void Router::complete(PendingRequest&& pending, OvResult result, std::vector<uint8_t>&& value) {
  finish(pending.op, pending.address, result, value);
  if (ovIsGood(result) && (pending.op == Operation::Write || pending.op == Operation::Create)) {
    engine_.onNodeWritten(pending.address);
  }
  if (pending.bulk != 0) return completeBulkEntry(pending.bulk, pending.index, result, std::move(value));
  answer(pending.client, pending.clientRequestId, result, std::move(value));
}

void Router::completeBulkEntry(uint64_t bulkId, uint32_t index, OvResult result, std::vector<uint8_t>&& value) {
  auto it = bulks_.find(bulkId);
  if (it == bulks_.end() || index >= it->second.entries.size()) return;
  Bulk& bulk = it->second;
  BulkEntry& entry = bulk.entries[index];
  entry.result = result;
  entry.value = std::move(value);
  entry.timestamp = currentTimestamp();
  if (--bulk.remaining == 0) {
    sendBulkAnswer(bulk);
    bulks_.erase(it);
  }
}

// The answer takes every entry whose value still fits in one frame, in
// request order; an entry whose value does not fit gets OV_LIMIT_MAX and no
// value, while the others keep theirs. handleBulkRequest made sure that the
// entries without values fit.
void Router::sendBulkAnswer(Bulk& bulk) {
  uint64_t addressBytes = 0;
  for (const BulkEntry& entry : bulk.entries) addressBytes += entry.address.size();
  const uint64_t floor = protocol::bulkAnswerFloor(bulk.entries.size(), addressBytes);
  uint64_t room = floor < protocol::kMaxBodySize ? protocol::kMaxBodySize - floor : 0;
  for (BulkEntry& entry : bulk.entries) {
    const uint64_t extra = entry.value.size() - std::min<uint64_t>(entry.value.size(), protocol::kValueHeaderSize);
    if (extra <= room) {
      room -= extra;
      continue;
    }
    counters_.answersReplaced.fetch_add(1, std::memory_order_relaxed);
    entry.result = OV_LIMIT_MAX;
    entry.value = encodeNoValue();
  }
  size_t total = 4;
  for (const BulkEntry& entry : bulk.entries) total += 16 + entry.address.size() + entry.value.size();
  std::vector<uint8_t> body;
  body.reserve(total);
  BodyWriter writer(body);
  writer.putU32(static_cast<uint32_t>(bulk.entries.size()));
  for (const BulkEntry& entry : bulk.entries) {
    writer.putI32(entry.result);
    writer.putU64(entry.timestamp);
    writer.putString(entry.address);
    writer.putBytes(entry.value.data(), entry.value.size());
  }
  answer(bulk.client, bulk.clientRequestId, OV_OK, std::move(body), Operation::BulkResponse);
}

void Router::handleRegistration(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string_view address;
  uint32_t timeoutMs = 0;
  uint32_t flags = 0;
  ValueView type;
  bool valid = reader.getStringView(address);
  if (op == Operation::RegisterNode || op == Operation::SetNodeTimeout) {
    valid = valid && reader.getU32(timeoutMs);
    // The flags are optional: older providers send none.
    if (valid && !reader.atEnd()) valid = reader.getU32(flags);
  }
  if (op == Operation::RegisterType) valid = valid && reader.getValueView(type);
  if (!valid || !reader.atEnd()) return refuseFrame(connection, frame.header);
  if (protocol::addressTooLong(address)) return answer(connection, frame.header.requestId, OV_LIMIT_MAX, {});

  const uint64_t id = connection.id();
  const uint64_t instance = peers_[id].instance;
  uint64_t replaced = 0;
  OvResult result = OV_OK;
  switch (op) {
    case Operation::RegisterNode:
      result = directory_.registerNode(address, id, instance, timeoutMs, replaced, flags);
      break;
    case Operation::UnregisterNode:
      result = directory_.unregisterNode(address, id);
      break;
    case Operation::SetNodeTimeout:
      result = directory_.setNodeTimeout(address, id, timeoutMs, flags);
      break;
    case Operation::RegisterType:
      result = type.type != VariantType::Flatbuffers
                   ? OV_TYPE_MISMATCH
                   : directory_.registerType(address, id, instance, encodeValue(type), replaced);
      break;
    default:
      result = directory_.unregisterType(address, id);
      break;
  }
  options_.log.write(ovIsBad(result) ? LogLevel::Warning : LogLevel::Info, [&] {
    return connectionName(id) + (ovIsBad(result) ? ": refused to " : ": ") + registrationName(op) + " '" +
           printable(address) + "': " + ovResultName(result);
  });
  answer(connection, frame.header.requestId, result, {});
  // The same provider came back on a new connection: the old one is stale.
  if (replaced != 0) dropProvider(replaced);
}

void Router::armSilenceCheck() {
  silenceTimer_.expires_after(std::chrono::milliseconds(kSilenceCheckMs));
  silenceTimer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    dropSilentPeers();
    armSilenceCheck();
  });
}

void Router::dropSilentPeers() {
  const Clock::time_point now = Clock::now();
  std::vector<std::shared_ptr<BrokerConnection>> silent;
  for (auto& [id, peer] : peers_) {
    if (peer.silenceLimitMs == 0 || peer.answersOwed != 0) continue;
    if (peer.connection->readingPaused()) {
      // Its heartbeats wait unread behind our backpressure: the silence is ours.
      peer.lastHeard = now;
      continue;
    }
    // Half the limit again as grace: a peer's heartbeats are not punctual
    // on a loaded machine, and dropping a live peer costs a reconnection.
    const auto limit = std::chrono::milliseconds(peer.silenceLimitMs + peer.silenceLimitMs / 2);
    if (now - peer.lastHeard > limit) silent.push_back(peer.connection);
  }
  for (const auto& connection : silent) {
    counters_.silentPeersDropped.fetch_add(1, std::memory_order_relaxed);
    options_.log.write(LogLevel::Warning, [&] {
      const auto silence =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - peers_[connection->id()].lastHeard);
      return connectionName(connection->id()) + ": silent for " + std::to_string(silence.count()) + " ms, dropped";
    });
    connection->close();  // a provider's pending requests are answered OV_COMMUNICATION_ERROR
  }
}

void Router::armTimer() {
  const auto earliest = pending_.earliestDeadline();
  if (!earliest || *earliest >= armedAt_) return;
  armedAt_ = *earliest;
  timer_.expires_at(*earliest);
  timer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    armedAt_ = Clock::time_point::max();
    onTimer();
  });
}

void Router::onTimer() {
  PendingRequests::Taken expired;
  pending_.takeExpired(Clock::now(), expired);
  for (auto& entry : expired) {
    counters_.requestsTimedOut.fetch_add(1, std::memory_order_relaxed);
    complete(std::move(entry.second), OV_TIMEOUT, encodeNoValue());
  }
  armTimer();
}

}  // namespace orvane::broker
