/*
 * Keeps the entries of bulk requests and turns them into frame bodies. A Bulk counts down as its
 * entries are settled and then builds the answer, while a ProviderBatch grows with each add() and
 * must be sealed before it is sent. The table hands out the ids by which later answers find their
 * Bulk.
 */
#include "broker/bulk_state.h"

#include <algorithm>

#include "broker/value_encoding.h"
#include "protocol/body_writer.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"

namespace orvane::broker {

using protocol::BodyWriter;

// Call this once per entry: a second call would lower `remaining` again and end the bulk while
// another entry is still open.
bool Bulk::settle(BulkEntry& entry, OvResult result, std::vector<uint8_t>&& value) {
  entry.result = result;
  entry.value = std::move(value);
  entry.timestamp = currentTimestamp();
  return --remaining == 0;
}

std::vector<uint8_t> Bulk::answerBody(BrokerCounters& counters) {
  uint64_t addressBytes = 0;
  for (const BulkEntry& entry : entries) addressBytes += entry.address.size();
  const uint64_t floor = protocol::bulkAnswerFloor(entries.size(), addressBytes);
  uint64_t room = floor < protocol::kMaxBodySize ? protocol::kMaxBodySize - floor : 0;
  for (BulkEntry& entry : entries) {
    // Only bytes beyond the value header use up room. With room for 100 and extras of 60, 70 and
    // 40, the second value is replaced and the third still fits.
    const uint64_t extra = entry.value.size() - std::min<uint64_t>(entry.value.size(), protocol::kValueHeaderSize);
    if (extra <= room) {
      room -= extra;
      continue;
    }
    increment(counters.answersReplaced);
    entry.result = OV_LIMIT_MAX;
    entry.value = encodeNoValue();
  }
  size_t total = 4;
  // The 16 bytes are the result (4), the timestamp (8) and the length of the address (4).
  for (const BulkEntry& entry : entries) total += 16 + entry.address.size() + entry.value.size();
  std::vector<uint8_t> body;
  body.reserve(total);
  BodyWriter writer(body);
  writer.putU32(static_cast<uint32_t>(entries.size()));
  for (const BulkEntry& entry : entries) {
    writer.putI32(entry.result);
    writer.putU64(entry.timestamp);
    writer.putString(entry.address);
    writer.putBytes(entry.value.data(), entry.value.size());
  }
  return body;
}

void ProviderBatch::add(protocol::Operation op, uint64_t pendingId, uint32_t index, std::string_view address,
                        const protocol::ValueView& value) {
  BodyWriter writer(body);
  if (body.empty()) writer.putU32(0);  // the count, set by seal()
  writer.putU32(static_cast<uint32_t>(op));
  writer.putU64(pendingId);
  writer.putString(address);
  writer.putI32(static_cast<int32_t>(value.type));
  writer.putU64(value.size);
  writer.putBytes(value.data, static_cast<size_t>(value.size));
  ids.push_back(pendingId);
  indexes.push_back(index);
}

// Needs an add() before it, which creates the four bytes overwritten here.
void ProviderBatch::seal() { protocol::storeU32(body.data(), static_cast<uint32_t>(ids.size())); }

uint64_t BulkTable::open(uint64_t client, uint64_t clientRequestId, uint32_t count) {
  // Ids are not reused, so a late answer cannot reach a newer bulk.
  const uint64_t id = nextId_++;
  Bulk& bulk = bulks_[id];
  bulk.client = client;
  bulk.clientRequestId = clientRequestId;
  bulk.entries.resize(count);
  bulk.remaining = count;
  return id;
}

Bulk* BulkTable::find(uint64_t id) {
  auto it = bulks_.find(id);
  return it == bulks_.end() ? nullptr : &it->second;
}

}  // namespace orvane::broker
