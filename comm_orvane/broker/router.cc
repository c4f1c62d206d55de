#include "broker/router.h"

#include <algorithm>
#include <set>

#include "broker/broker_connection.h"
#include "broker/default_metadata.h"
#include "broker/value_encoding.h"
#include "protocol/body_writer.h"
#include "protocol/limits.h"
#include "transport/auth_token.h"
#include "transport/handshake.h"

namespace orvane::broker {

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

// The bytes of a value inside a body: its header and data.
std::vector<uint8_t> encodedValue(const ValueView& view) {
  std::vector<uint8_t> value;
  value.reserve(protocol::kValueHeaderSize + view.size);
  BodyWriter writer(value);
  writer.putI32(static_cast<int32_t>(view.type));
  writer.putU64(view.size);
  writer.putBytes(view.data, static_cast<size_t>(view.size));
  return value;
}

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

// The name of a code for the log, from the one table of codes.
const char* codeName(OvResult code) {
  switch (code) {
#define OV_NAME_RESULT_CODE(name, hex) \
  case name:                           \
    return #name;
    OV_RESULT_CODES(OV_NAME_RESULT_CODE)
#undef OV_NAME_RESULT_CODE
    default:
      return "unknown";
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

Router::Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context)
    : options_(options),
      counters_(counters),
      timer_(context),
      engine_(*this, context, counters, options.defaultNodeTimeoutMs) {}

Router::~Router() = default;

void Router::onAccepted(const std::shared_ptr<BrokerConnection>& connection) {
  peers_[connection->id()].connection = connection;
  counters_.connectionsAccepted.fetch_add(1, std::memory_order_relaxed);
}

void Router::closeAll() {
  std::vector<std::shared_ptr<BrokerConnection>> open;
  for (auto& peer : peers_) open.push_back(peer.second.connection);
  for (auto& connection : open) connection->close();
}

void Router::onMalformedStream(BrokerConnection& connection) {
  counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
  options_.log.write(LogLevel::Warning,
                     [&] { return connectionName(connection.id()) + ": malformed stream, connection dropped"; });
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
  auto it = peers_.find(connection);
  if (it == peers_.end()) return false;
  std::shared_ptr<BrokerConnection> peer = it->second.connection;
  // Unasked frames obey the same bounds as answers: none over the frame
  // limit, none beyond the queue's bytes (the sender counts the refusal).
  if (frame.body.size() > protocol::kMaxBodySize || !peer->hasRoomFor(frame.body.size())) return false;
  return peer->send(std::move(frame));
}

size_t Router::queuedTo(uint64_t connection) const {
  auto it = peers_.find(connection);
  return it == peers_.end() ? 0 : it->second.connection->queued();
}

void Router::answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
                    Operation op) {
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
    if (op == Operation::Hello) {
      handleHello(connection, frame);
    } else {
      counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
      options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": no hello, dropped"; });
      connection.close();
    }
    return;
  }
  if (protocol::isNodeOperation(op)) return handleNodeRequest(connection, frame);
  if (protocol::isBulkOperation(op)) return handleBulkRequest(connection, frame);
  switch (op) {
    case Operation::Ping:
      return answer(connection, frame.header.requestId, OV_OK, {}, Operation::Pong);
    case Operation::Response:
      return handleProviderAnswer(connection, frame);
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
  uint32_t role = 0, reserved = 0;
  uint64_t instance = 0;
  if (!reader.getU32(role) || !reader.getU32(reserved) || !reader.getU64(instance) || !reader.atEnd()) {
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": malformed hello"; });
    answer(connection, frame.header.requestId, OV_COMM_PROTOCOL_ERROR, {}, Operation::HelloAck);
    connection.closeAfterSending();
    return;
  }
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
  answer(connection, frame.header.requestId, OV_OK, std::move(body), Operation::HelloAck);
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

bool Router::forward(const Registration& provider, PendingRequest&& pending, Operation op,
                     std::vector<uint8_t>&& body) {
  auto it = peers_.find(provider.connection);
  if (it == peers_.end()) return false;
  std::shared_ptr<BrokerConnection> target = it->second.connection;
  if (target->queued() >= options_.sendQueueLimit || !target->hasRoomFor(body.size())) {
    counters_.requestsRefusedQueueFull.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const uint32_t timeoutMs = provider.timeoutMs != 0 ? provider.timeoutMs : options_.defaultNodeTimeoutMs;
  pending.provider = provider.connection;
  const uint64_t id = pending_.add(std::move(pending), Clock::now() + std::chrono::milliseconds(timeoutMs));
  FrameHeader header;
  header.operation = op;
  header.requestId = id;
  if (!target->send(makeFrame(header, std::move(body)))) {
    PendingRequest dropped;
    pending_.take(id, dropped);
    return false;
  }
  counters_.requestsForwarded.fetch_add(1, std::memory_order_relaxed);
  armTimer();
  return true;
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
  if (!forward(*target.provider, std::move(pending), op, std::move(frame.body))) {
    answer(connection, frame.header.requestId, OV_TOO_MANY_OPERATIONS, encodeNoValue());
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
      entry.result = target.result;
      entry.value = std::move(target.value);
      entry.timestamp = currentTimestamp();
      --bulk.remaining;
      continue;
    }
    std::vector<uint8_t> body;
    body.reserve(4 + entry.address.size() + protocol::kValueHeaderSize + views[i].value.size);
    BodyWriter writer(body);
    writer.putString(entry.address);
    writer.putI32(static_cast<int32_t>(views[i].value.type));
    writer.putU64(views[i].value.size);
    writer.putBytes(views[i].value.data, static_cast<size_t>(views[i].value.size));
    PendingRequest pending;
    pending.client = bulk.client;
    pending.clientRequestId = bulk.clientRequestId;
    pending.op = op;
    pending.bulk = bulkId;
    pending.index = i;
    if (keepsAddress(op)) pending.address = entry.address;
    if (!forward(*target.provider, std::move(pending), op, std::move(body))) {
      entry.result = OV_TOO_MANY_OPERATIONS;
      entry.value = encodeNoValue();
      entry.timestamp = currentTimestamp();
      --bulk.remaining;
    }
  }
  if (bulk.remaining == 0) {
    sendBulkAnswer(bulk);
    bulks_.erase(bulkId);
  }
}

void Router::handleProviderAnswer(BrokerConnection& connection, InFrame& frame) {
  const PendingRequest* waiting = pending_.find(frame.header.requestId);
  if (waiting == nullptr) return;  // late: the request timed out already
  if (waiting->provider != connection.id()) {
    // Only the provider that was asked may answer.
    counters_.malformedFrames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  PendingRequest pending;
  pending_.take(frame.header.requestId, pending);
  OvResult result = frame.header.result;
  std::vector<uint8_t> value = std::move(frame.body);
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
                   : directory_.registerType(address, id, instance, encodedValue(type), replaced);
      break;
    default:
      result = directory_.unregisterType(address, id);
      break;
  }
  options_.log.write(ovIsBad(result) ? LogLevel::Warning : LogLevel::Info, [&] {
    return connectionName(id) + (ovIsBad(result) ? ": refused to " : ": ") + registrationName(op) + " '" +
           printable(address) + "': " + codeName(result);
  });
  answer(connection, frame.header.requestId, result, {});
  // The same provider came back on a new connection: the old one is stale.
  if (replaced != 0) dropProvider(replaced);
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
