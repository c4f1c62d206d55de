/*
 * Converts the frame header between its struct and its 24 wire bytes, and sorts operation codes
 * into single and bulk ones by their numeric ranges.
 */
#include "protocol/frame_header.h"

#include "protocol/byte_order.h"

namespace orvane::protocol {

// `out` must have room for kHeaderSize bytes; the last field starts at 16 and ends at 24.
void encodeHeader(const FrameHeader& header, uint8_t* out) {
  storeU32(out, header.bodySize);
  storeU16(out + 4, header.version);
  storeU16(out + 6, static_cast<uint16_t>(header.operation));
  storeU32(out + 8, header.flags);
  storeU32(out + 12, static_cast<uint32_t>(header.result));
  storeU64(out + 16, header.requestId);
}

FrameHeader decodeHeader(const uint8_t* in) {
  FrameHeader header;
  header.bodySize = loadU32(in);
  header.version = loadU16(in + 4);
  header.operation = static_cast<Operation>(loadU16(in + 6));
  header.flags = loadU32(in + 8);
  header.result = static_cast<OvResult>(loadU32(in + 12));
  header.requestId = loadU64(in + 16);
  return header;
}

bool isNodeOperation(Operation op) { return op >= Operation::Create && op <= Operation::Metadata; }

bool isBulkOperation(Operation op) { return op >= Operation::BulkCreate && op <= Operation::BulkMetadata; }

// Only for bulk operations. The two ranges run in the same order, so BulkRead gives 23 - 20 + 10 =
// 13, which is Read.
Operation singleOf(Operation bulk) {
  return static_cast<Operation>(static_cast<uint16_t>(bulk) - static_cast<uint16_t>(Operation::BulkCreate) +
                                static_cast<uint16_t>(Operation::Create));
}

}  // namespace orvane::protocol
