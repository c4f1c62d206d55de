/*
 * Splits a client's bulk request into one request per address and gathers the answers into a
 * single frame. onRequest checks the whole frame, opens a Bulk, then settles each entry at once or
 * leaves it pending under the bulk's id and the entry's index. Later answers reach completeEntry
 * with that pair. Whichever of the two finds `remaining` at zero sends the response and closes the
 * bulk, so an entry must be settled exactly once.
 */
#include "broker/bulk_handler.h"

#include <unordered_map>

#include "broker/broker_connection.h"
#include "broker/local_nodes.h"
#include "broker/node_requests.h"
#include "broker/registry_answers.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/limits.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::InFrame;
using protocol::Operation;
using protocol::ValueView;
using Forwarded = NodeRequests::Forwarded;

BulkHandler::BulkHandler(const BrokerOptions& options, BrokerCounters& counters, Peers& peers,
                         const ProviderDirectory& directory, NodeRequests& requests, AccessControl& access)
    : options_(options),
      counters_(counters),
      peers_(peers),
      directory_(directory),
      requests_(requests),
      access_(access) {}

void BulkHandler::onRequest(BrokerConnection& connection, InFrame& frame) {
  const Operation op = protocol::singleOf(frame.header.operation);
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  // Every entry takes at least 16 bytes, which bounds what we reserve.
  if (!reader.getU32(count) || count > reader.remaining() / 16) return peers_.refuseFrame(connection, frame.header);
  struct EntryView {
    std::string_view address;
    ValueView value;
  };
  // The views refer to bytes of the frame's body, which must stay unchanged until the last value
  // has been copied into a batch or a request body.
  std::vector<EntryView> views(count);
  for (EntryView& view : views) {
    if (!reader.getStringView(view.address) || !reader.getValueView(view.value)) break;
  }
  // The loop above reports nothing itself. This test does the refusing, and it also catches bytes
  // left over after the last entry.
  if (!reader.atEnd()) return peers_.refuseFrame(connection, frame.header);
  uint64_t addressBytes = 0;
  for (const EntryView& view : views) addressBytes += view.address.size();
  if (protocol::bulkAnswerFloor(count, addressBytes) > protocol::kMaxBodySize) {
    // Even without values the answer would not fit in a frame.
    return peers_.answer(connection, frame.header.requestId, OV_LIMIT_MAX, {});
  }

  const uint64_t bulkId = bulks_.open(connection.id(), frame.header.requestId, count);
  // at() would insert an empty Bulk for an unknown id, so it is used only with the id just opened.
  // The reference stays valid when other bulks are added, because unordered_map does not move its
  // elements.
  Bulk& bulk = bulks_.at(bulkId);
  // Settles an entry without waiting for a provider. The result of settle() is ignored on purpose:
  // `bulk` is still needed by the loops below, so closing it is left to the check at the end.
  auto answerNow = [&](BulkEntry& entry, OvResult result, std::vector<uint8_t>&& value) {
    access_.filterAnswer(bulk.client, op, entry.address, result, value);
    bulk.settle(entry, result, std::move(value));
  };
  const uint32_t access = AccessControl::accessOf(op);
  std::unordered_map<uint64_t, ProviderBatch> batches;
  for (uint32_t i = 0; i < count; ++i) {
    BulkEntry& entry = bulk.entries[i];
    entry.address.assign(views[i].address);
    Route target;
    if (protocol::addressTooLong(entry.address)) {
      target.result = OV_LIMIT_MAX;
      target.value = encodeNoValue();
    } else if (!access_.permits(bulk.client, access, entry.address)) {
      // The rules are asked before the address is routed, so the refusal does not depend on
      // whether a provider has registered it.
      target.result = OV_PERMISSION_DENIED;
      target.value = encodeNoValue();
    } else {
      target = routeRequest(directory_, op, entry.address);
    }
    // Without a provider there is nobody to wait for: `target` already holds the final result and
    // value, from the checks above or from routeRequest.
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
      } else if (batch.full()) {
        if (!sendBatch(provider, batch)) {
          // sendBatch gives away only the batch's body, so the indexes still tell which entries to
          // answer when it fails.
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
    Forwarded outcome = requests_.forward(*target.provider, std::move(pending), op, std::move(body));
    if (outcome.kind != Forwarded::Kind::Sent) {
      const bool refused = outcome.kind == Forwarded::Kind::Refused;
      answerNow(entry, refused ? OV_TOO_MANY_OPERATIONS : outcome.result,
                refused ? encodeNoValue() : std::move(outcome.value));
    }
  }
  // Batches that never reached kFlushBytes go out here. An empty one remains after a flush, or
  // when the provider could not take its first entry.
  for (auto& [provider, batch] : batches) {
    if (batch.ids.empty() || sendBatch(provider, batch)) continue;
    for (uint32_t index : batch.indexes) answerNow(bulk.entries[index], OV_TOO_MANY_OPERATIONS, encodeNoValue());
  }
  // Already zero when every entry was answered on the spot, and for a request of zero entries,
  // which gets an answer with a count of 0.
  if (bulk.remaining == 0) {
    sendAnswer(bulk);
    bulks_.close(bulkId);
  }
}

bool BulkHandler::addToBatch(ProviderBatch& batch, const Registration& provider, PendingRequest&& pending, Operation op,
                             std::string_view address, const ValueView& value) {
  Peer* peer = peers_.find(provider.connection);
  if (peer == nullptr) return false;
  // A batch becomes one frame however many entries it holds, so the frame limit is tested only
  // before its first entry.
  if (batch.ids.empty() && peer->connection->queued() >= options_.sendQueueLimit) {
    increment(counters_.requestsRefusedQueueFull);
    return false;
  }
  const uint32_t index = pending.index;
  // The request is held first because its id is written into the batch beside the address.
  const uint64_t id = requests_.hold(std::move(pending), provider);
  batch.add(op, id, index, address, value);
  return true;
}

bool BulkHandler::sendBatch(uint64_t provider, ProviderBatch& batch) {
  batch.seal();
  Peer* peer = peers_.find(provider);
  FrameHeader header;
  header.operation = Operation::NodeBatch;
  const bool sent = peer != nullptr && peer->connection->send(makeFrame(header, std::move(batch.body)));
  if (!sent) {
    // Nothing was sent, so no answer can come: the held requests are withdrawn, and the caller
    // answers their entries.
    for (uint64_t id : batch.ids) requests_.takeBack(id);
    return false;
  }
  increment(counters_.requestsForwarded, batch.ids.size());
  requests_.armTimer();
  return true;
}

void BulkHandler::completeEntry(uint64_t bulkId, uint32_t index, OvResult result, std::vector<uint8_t>&& value) {
  Bulk* bulk = bulks_.find(bulkId);
  // An answer for a bulk already closed, or with an index out of range, is dropped.
  if (bulk == nullptr || index >= bulk->entries.size()) return;
  if (bulk->settle(bulk->entries[index], result, std::move(value))) {
    sendAnswer(*bulk);
    bulks_.close(bulkId);
  }
}

void BulkHandler::sendAnswer(Bulk& bulk) {
  // OV_OK stands for the bulk as a whole; an entry that failed says so in its own result.
  peers_.answer(bulk.client, bulk.clientRequestId, OV_OK, bulk.answerBody(counters_), Operation::BulkResponse);
}

}  // namespace orvane::broker
