/*
 * Builds a frame for sending, writing the body's size into the header before that is encoded.
 */
#include "broker/out_frame.h"

namespace orvane::broker {

OutFrame makeFrame(protocol::FrameHeader header, std::vector<uint8_t>&& body) {
  OutFrame frame;
  header.bodySize = static_cast<uint32_t>(body.size());
  protocol::encodeHeader(header, frame.header.data());
  frame.body = std::move(body);
  return frame;
}

}  // namespace orvane::broker
