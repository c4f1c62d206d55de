// The bodies of subscriptions across sites. An importing bridge asks a
// site for a lease: the whole set of addresses it wants, where changes go,
// the sampling interval and how long the lease lasts unless renewed. The
// same request renews and changes it. Changes come back in batches
// numbered from 1, so the importer sees a lost batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/message_codec.h"

namespace orvane::bridge {

struct LeaseRequest {
  std::string leaseId;        // the importer's, unique per imported site
  std::string changeSubject;  // where change batches go
  uint32_t leaseMs = 10000;
  uint32_t samplingMs = 100;
  std::vector<std::string> addresses;  // empty: end the lease
};

// The exporter's answer: its code and the subject that renews the lease
// with the exporter holding it.
struct LeaseReply {
  OvResult code = OV_OK;
  std::string renewSubject;
};

struct ChangeEntry {
  std::string address;
  OvResult code = OV_OK;
  Variant value;
};

struct ChangeBatch {
  std::string leaseId;
  uint64_t sequence = 0;
  std::vector<ChangeEntry> entries;
};

void encodeLeaseRequest(const LeaseRequest& request, Bytes& out);
OvResult decodeLeaseRequest(const uint8_t* data, size_t size, LeaseRequest& request);
void encodeLeaseReply(const LeaseReply& reply, Bytes& out);
OvResult decodeLeaseReply(const uint8_t* data, size_t size, LeaseReply& reply);
void encodeChangeBatch(const ChangeBatch& batch, Bytes& out);
OvResult decodeChangeBatch(const uint8_t* data, size_t size, ChangeBatch& batch);

}  // namespace orvane::bridge
