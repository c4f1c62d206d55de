// The bodies of the bridge's NATS messages. Values use the broker protocol's
// own field encoding (type, byte count, bytes), so every Variant type
// crosses unchanged: 64-bit integers, timestamps, typed arrays, FlatBuffers.
// Every body starts with a version word, so bridges of different releases
// refuse each other's messages with OV_VERSION_MISMATCH instead of guessing.
#pragma once

#include <cstdint>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane::bridge {

using Bytes = std::vector<uint8_t>;

// A node request: its argument or value ("unknown" when it carries none).
void encodeNodeRequest(const Variant* value, Bytes& out);
OvResult decodeNodeRequest(const uint8_t* data, size_t size, Variant& value);

// A node answer: the node's code and its data ("unknown" for none).
void encodeNodeReply(OvResult code, const Variant* value, Bytes& out);
OvResult decodeNodeReply(const uint8_t* data, size_t size, OvResult& code, Variant& value);

// A whole bulk request in one body.
void encodeBulkRequest(const std::vector<BulkRequest>& requests, Bytes& out);
OvResult decodeBulkRequest(const uint8_t* data, size_t size, std::vector<BulkRequest>& requests);

// The code of the bulk call and one result per entry, in request order.
void encodeBulkReply(OvResult code, const std::vector<BulkResult>& results, Bytes& out);
OvResult decodeBulkReply(const uint8_t* data, size_t size, OvResult& code, std::vector<BulkResult>& results);

}  // namespace orvane::bridge
