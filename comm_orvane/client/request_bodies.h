// The bodies of node and bulk requests and the reading of a bulk answer,
// shared by the synchronous and the pipelined client.
#pragma once

#include <cstdint>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/ov_result.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "variant/variant.h"

namespace orvane::client {

// Writes the address and the value's header into `prefix`; the value's
// bytes are the returned tail, sent uncopied. `value` null: no value.
protocol::ValueBytes writeNodeRequest(std::vector<uint8_t>& prefix, const std::string& address, const Variant* value);
// OV_LIMIT_MAX for an address too long, or a list whose answer no frame
// could carry; the body is written otherwise.
OvResult writeBulkRequest(std::vector<uint8_t>& body, const std::vector<BulkRequest>& requests);
// The answer to a bulk request of `expected` entries: the header's code
// when bad, otherwise the entries in `results`.
OvResult readBulkAnswer(const protocol::FrameHeader& header, const std::vector<uint8_t>& body, size_t expected,
                        std::vector<BulkResult>& results);

}  // namespace orvane::client
