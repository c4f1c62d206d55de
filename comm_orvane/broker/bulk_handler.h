// Bulk requests: a client's list of addresses fanned out to the providers
// that own them (one NodeBatch per provider connection, single requests to
// nodes of this process), the entries completed as their answers come in,
// and one BulkResponse once the last entry is in.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "broker/access_control.h"
#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/bulk_state.h"
#include "broker/peers.h"
#include "broker/provider_directory.h"
#include "protocol/frame_assembler.h"

namespace orvane::broker {

class BrokerConnection;
class NodeRequests;

class BulkHandler {
 public:
  BulkHandler(const BrokerOptions& options, BrokerCounters& counters, Peers& peers, const ProviderDirectory& directory,
              NodeRequests& requests, AccessControl& access);
  BulkHandler(const BulkHandler&) = delete;
  BulkHandler& operator=(const BulkHandler&) = delete;

  // A client's BulkRead, BulkWrite, ...
  void onRequest(BrokerConnection& connection, protocol::InFrame& frame);
  // One entry's answer; the last one sends the bulk's answer.
  void completeEntry(uint64_t bulkId, uint32_t index, OvResult result, std::vector<uint8_t>&& value);

 private:
  // Adds one request to `batch` (pending from now on); false when the
  // provider's queue is full or it is gone.
  bool addToBatch(ProviderBatch& batch, const Registration& provider, PendingRequest&& pending, protocol::Operation op,
                  std::string_view address, const protocol::ValueView& value);
  // Sends the batch; false (with every request of it taken back) when the
  // provider's queue is full or it is gone.
  bool sendBatch(uint64_t provider, ProviderBatch& batch);
  void sendAnswer(Bulk& bulk);

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  Peers& peers_;
  const ProviderDirectory& directory_;
  NodeRequests& requests_;
  AccessControl& access_;
  BulkTable bulks_;
};

}  // namespace orvane::broker
