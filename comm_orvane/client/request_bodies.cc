/*
 * Encodes node and bulk requests and decodes bulk answers. A node request is split into a prefix
 * and a tail so that a large value need not be copied, while a bulk request is one body with its
 * values inside. Neither adds a frame header; the clients do that when they send.
 */
#include "client/request_bodies.h"

#include "protocol/body_reader.h"
#include "protocol/limits.h"

namespace orvane::client {

using protocol::Operation;

protocol::ValueBytes writeNodeRequest(std::vector<uint8_t>& prefix, const std::string& address, const Variant* value) {
  prefix.clear();
  protocol::BodyWriter writer(prefix);
  writer.putString(address);
  if (value == nullptr) {
    // A missing value is written as type Unknown with length 0, which gives the body the same
    // layout with or without one.
    writer.putI32(static_cast<int32_t>(VariantType::Unknown));
    writer.putU64(0);
    return {};
  }
  writer.putValueHeader(*value);
  return protocol::valueBytes(*value);
}

OvResult writeBulkRequest(std::vector<uint8_t>& body, const std::vector<BulkRequest>& requests) {
  uint64_t addressBytes = 0;
  for (const BulkRequest& request : requests) {
    if (protocol::addressTooLong(request.address)) return OV_LIMIT_MAX;
    addressBytes += request.address.size();
  }
  // Refused here rather than by the broker: no frame could carry the answer.
  if (protocol::bulkAnswerFloor(requests.size(), addressBytes) > protocol::kMaxBodySize) return OV_LIMIT_MAX;
  body.clear();
  protocol::BodyWriter writer(body);
  writer.putU32(static_cast<uint32_t>(requests.size()));
  for (const BulkRequest& request : requests) {
    writer.putString(request.address);
    writer.putValue(request.value);
  }
  return OV_OK;
}

OvResult readBulkAnswer(const protocol::FrameHeader& header, const std::vector<uint8_t>& body, size_t expected,
                        std::vector<BulkResult>& results) {
  if (header.operation != Operation::BulkResponse && header.operation != Operation::Response) {
    return OV_COMM_PROTOCOL_ERROR;
  }
  if (ovIsBad(header.result)) return header.result;
  protocol::BodyReader reader(body.data(), body.size());
  uint32_t count = 0;
  // Compared before the resize, so a wrong count cannot cause a large allocation.
  if (!reader.getU32(count) || count != expected) return OV_COMM_PROTOCOL_ERROR;
  results.clear();
  results.resize(count);
  for (BulkResult& entry : results) {
    int32_t code = 0;
    if (!reader.getI32(code) || !reader.getU64(entry.timestamp) || !reader.getString(entry.address)) break;
    entry.result = code;
    if (reader.getValue(entry.value) == OV_OUT_OF_MEMORY) return OV_OUT_OF_MEMORY;
  }
  // Bytes left over mean that the entries and the body disagree, so the entries already read are
  // dropped too.
  if (!reader.atEnd()) {
    results.clear();
    return OV_COMM_PROTOCOL_ERROR;
  }
  return header.result;
}

}  // namespace orvane::client
