#include "broker/peers.h"

#include "broker/broker_connection.h"
#include "broker/log_text.h"
#include "broker/value_encoding.h"
#include "protocol/limits.h"

namespace orvane::broker {

using protocol::FrameHeader;
using protocol::Operation;

Peer* Peers::find(uint64_t id) {
  auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : &it->second;
}

const Peer* Peers::find(uint64_t id) const {
  auto it = peers_.find(id);
  return it == peers_.end() ? nullptr : &it->second;
}

void Peers::drop(uint64_t id) {
  Peer* peer = find(id);
  if (peer == nullptr) return;
  std::shared_ptr<BrokerConnection> stale = peer->connection;
  stale->close();
}

bool Peers::sendUnasked(uint64_t connection, OutFrame&& frame) {
  Peer* found = find(connection);
  if (found == nullptr) return false;
  std::shared_ptr<BrokerConnection> peer = found->connection;
  // Unasked frames obey the same bounds as answers: none over the frame
  // limit, none beyond the queue's bytes (the sender counts the refusal).
  if (frame.body.size() > protocol::kMaxBodySize || !peer->hasRoomFor(frame.body.size())) return false;
  return peer->send(std::move(frame));
}

size_t Peers::queuedTo(uint64_t connection) const {
  const Peer* peer = find(connection);
  return peer == nullptr ? 0 : peer->connection->queued();
}

void Peers::answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
                   Operation op) {
  if (op == Operation::Response || op == Operation::BulkResponse) {
    Peer* peer = find(connection.id());
    if (peer != nullptr && peer->answersOwed > 0) --peer->answersOwed;
  }
  FrameHeader header;
  header.operation = op;
  header.result = result;
  header.requestId = requestId;
  if (body.size() > protocol::kMaxBodySize) {
    // No frame may be larger, whatever built it (a merged browse list).
    increment(counters_.answersReplaced);
    if (op == Operation::BulkResponse) header.operation = Operation::Response;
    header.result = OV_LIMIT_MAX;
    std::vector<uint8_t>().swap(body);
    body = encodeNoValue();
  }
  if (!connection.hasRoomFor(body.size())) {
    // A peer that does not take its answers holds them in our memory: past
    // the queue's byte bound it gets the code alone, so nothing is lost
    // without a word and the queue grows by headers only.
    increment(counters_.answersReplaced);
    if (op == Operation::BulkResponse) header.operation = Operation::Response;
    header.result = OV_TOO_MANY_OPERATIONS;
    std::vector<uint8_t>().swap(body);  // frees it: clear() and `= {}` keep the capacity
  }
  if (!connection.send(makeFrame(header, std::move(body)))) {
    // A peer that does not read its answers would hold them forever.
    increment(counters_.answersUndeliverable);
    connection.close();
  }
}

void Peers::answer(uint64_t connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
                   Operation op) {
  Peer* found = find(connection);
  if (found == nullptr) {
    increment(counters_.answersUndeliverable);
    return;
  }
  std::shared_ptr<BrokerConnection> peer = found->connection;
  answer(*peer, requestId, result, std::move(body), op);
}

void Peers::refuseFrame(BrokerConnection& connection, const FrameHeader& header) {
  increment(counters_.malformedFrames);
  options_.log.write(LogLevel::Warning, [&] {
    return connectionName(connection.id()) + ": refused a malformed frame (operation " +
           std::to_string(static_cast<unsigned>(header.operation)) + ")";
  });
  answer(connection, header.requestId, OV_COMM_PROTOCOL_ERROR, {});
}

}  // namespace orvane::broker
