// The state of the bulk requests in flight: one Bulk per client request,
// one BulkEntry per address, and the per-provider batches that carry the
// entries to provider connections as NodeBatch frames.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "middleware/ov_result.h"
#include "protocol/body_reader.h"
#include "protocol/operation.h"

namespace orvane::broker {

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

  // Gives the entry its answer, stamped now; true when it was the last one.
  bool settle(BulkEntry& entry, OvResult result, std::vector<uint8_t>&& value);
  // The BulkResponse body: every entry whose value still fits in one frame,
  // in request order; an entry whose value does not fit gets OV_LIMIT_MAX
  // and no value (counted in answersReplaced), the others keep theirs. The
  // entries without values fit: the request was refused otherwise.
  std::vector<uint8_t> answerBody(BrokerCounters& counters);
};

// The entries of one bulk request for one provider connection, gathered
// into NodeBatch frames: one frame each way instead of one per entry.
struct ProviderBatch {
  std::vector<uint8_t> body;      // count placeholder, then the entries
  std::vector<uint64_t> ids;      // pending request ids, in entry order
  std::vector<uint32_t> indexes;  // bulk entry index of each

  // A batch is sent once it holds this much, and a new one begins: frames
  // stay far below the largest body.
  static constexpr size_t kFlushBytes = size_t{4} << 20;

  void add(protocol::Operation op, uint64_t pendingId, uint32_t index, std::string_view address,
           const protocol::ValueView& value);
  bool full() const { return body.size() >= kFlushBytes; }
  // Writes the entry count into the body, before it is sent.
  void seal();
};

class BulkTable {
 public:
  // A new bulk of `count` entries, all still to answer.
  uint64_t open(uint64_t client, uint64_t clientRequestId, uint32_t count);
  Bulk& at(uint64_t id) { return bulks_[id]; }
  Bulk* find(uint64_t id);
  void close(uint64_t id) { bulks_.erase(id); }

 private:
  std::unordered_map<uint64_t, Bulk> bulks_;
  uint64_t nextId_ = 1;
};

}  // namespace orvane::broker
