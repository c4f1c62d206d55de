/*
 * Carries one request at a time over one connection: send() writes a frame, then receive() or
 * receiveValue() reads until the answer with that id arrives. Input passes through in_, where the
 * bytes from inBegin_ to inEnd_ are read but not yet used, and readHeader() and readBody() consume
 * them in order. It takes no lock, so the caller must serialize the calls. Errors that leave the
 * stream unusable go through fail(), which drops the connection; a timeout while waiting for a
 * header does not.
 */
#include "client/request_channel.h"

#include <cstring>

#include "protocol/body_reader.h"
#include "protocol/frame_assembler.h"
#include "transport/spin_wait.h"

namespace orvane::client {

using protocol::FrameHeader;
using protocol::kHeaderSize;

namespace {
// Answers up to this size are read in one go with their header.
constexpr size_t kInBufferSize = 64 * 1024;
}  // namespace

RequestChannel::RequestChannel(transport::ConnectorPtr connector, uint64_t instance, uint32_t spinUs)
    : connector_(std::move(connector)), instance_(instance), spin_(spinUs), in_(kInBufferSize) {}

OvResult RequestChannel::connect() {
  disconnect();
  const transport::Deadline deadline = transport::deadlineIn(std::chrono::milliseconds(connector_->connectTimeoutMs()));
  const OvResult result = connector_->connect(transport::PeerRole::Client, instance_, deadline, stream_, token_);
  if (result == OV_TIMEOUT || result == OV_COMMUNICATION_ERROR) return OV_CLIENT_NOT_CONNECTED;
  return result;
}

void RequestChannel::disconnect() {
  stream_.reset();
  // Buffered bytes belong to the old stream and would be taken for the start of the next one's
  // answers.
  inBegin_ = inEnd_ = 0;
}

bool RequestChannel::peerClosed() const { return stream_ == nullptr || stream_->peerClosed(); }

OvResult RequestChannel::fail(OvResult result) {
  // A stream that failed mid-frame cannot be used again.
  disconnect();
  return result;
}

OvResult RequestChannel::send(protocol::Operation op, uint64_t requestId, const std::vector<uint8_t>& prefix,
                              protocol::ValueBytes tail, transport::Deadline deadline) {
  FrameHeader header;
  header.operation = op;
  header.requestId = requestId;
  const uint64_t bodySize = prefix.size() + tail.size;
  if (bodySize > protocol::kMaxBodySize) return OV_LIMIT_MAX;
  header.bodySize = static_cast<uint32_t>(bodySize);
  uint8_t headerBytes[kHeaderSize];
  protocol::encodeHeader(header, headerBytes);
  iovec pieces[3] = {{headerBytes, kHeaderSize},
                     {const_cast<uint8_t*>(prefix.data()), prefix.size()},
                     {const_cast<void*>(tail.data), static_cast<size_t>(tail.size)}};
  if (!connected()) return OV_CLIENT_NOT_CONNECTED;
  const OvResult result = stream_->writeAll(pieces, tail.size > 0 ? 3 : 2, deadline);
  // Part of the frame may be out already, so the connection is dropped even for a timeout; the
  // code still tells the caller which of the two it was.
  if (ovIsBad(result)) return fail(result == OV_TIMEOUT ? OV_TIMEOUT : OV_CLIENT_NOT_CONNECTED);
  return OV_OK;
}

// Takes what is buffered first and reads the rest straight into `out`. For a body of 1000 bytes
// with 300 buffered, it copies 300 and reads exactly 700, as minimum and maximum are equal, so no
// byte of a following frame lands in the caller's memory. An empty body returns without touching
// the stream.
OvResult RequestChannel::readBody(uint8_t* out, size_t size, transport::Deadline deadline) {
  const size_t buffered = std::min(size, inEnd_ - inBegin_);
  if (buffered > 0) std::memcpy(out, in_.data() + inBegin_, buffered);
  inBegin_ += buffered;
  if (inBegin_ == inEnd_) inBegin_ = inEnd_ = 0;
  if (buffered == size) return OV_OK;
  if (!connected()) return OV_COMMUNICATION_ERROR;
  size_t got = 0;
  const OvResult result = stream_->readSome(out + buffered, size - buffered, size - buffered, deadline, got);
  // A body cut off by a timeout leaves the stream out of step.
  return ovIsBad(result) ? fail(result == OV_TIMEOUT ? OV_TIMEOUT : OV_COMMUNICATION_ERROR) : OV_OK;
}

bool RequestChannel::spinRead(bool& descheduled) {
  return transport::spinUntil(
      spin_.budgetUs(),
      [this] {
        size_t got = 0;
        const OvResult result = stream_->readAvailable(in_.data() + inEnd_, in_.size() - inEnd_, got);
        inEnd_ += got;
        // An error ends the spin as well; if the header is still incomplete, readHeader() goes on
        // to the blocking read.
        return result != OV_WOULD_BLOCK;
      },
      &descheduled);
}

OvResult RequestChannel::readHeader(uint64_t requestId, FrameHeader& header, transport::Deadline deadline) {
  for (;;) {
    if (inEnd_ - inBegin_ < kHeaderSize) {
      // Moves a partial header to the front, so that from here on inEnd_ alone is the number of
      // bytes held and the rest of the buffer is free for the body.
      if (inBegin_ > 0) {
        std::memmove(in_.data(), in_.data() + inBegin_, inEnd_ - inBegin_);
        inEnd_ -= inBegin_;
        inBegin_ = 0;
      }
      if (!connected()) return OV_COMMUNICATION_ERROR;
      const transport::Clock::time_point waitStart = transport::Clock::now();
      bool descheduled = false;
      if (!spinRead(descheduled) || inEnd_ < kHeaderSize) {
        size_t got = 0;
        // Waiting for a header keeps the stream in step even on a timeout:
        // the partial header stays buffered for the next call.
        const OvResult result =
            stream_->readSome(in_.data() + inEnd_, kHeaderSize - inEnd_, in_.size() - inEnd_, deadline, got);
        inEnd_ += got;
        if (ovIsBad(result)) return result == OV_TIMEOUT ? OV_TIMEOUT : fail(OV_COMMUNICATION_ERROR);
      }
      spin_.waited(transport::Clock::now() - waitStart, descheduled);
    }
    header = protocol::decodeHeader(in_.data() + inBegin_);
    if (!protocol::headerAcceptable(header)) return fail(OV_COMM_PROTOCOL_ERROR);
    inBegin_ += kHeaderSize;
    // If request 7 timed out and 8 follows on the same connection, the answer to 7 comes first:
    // its body is skipped and the loop reads the next header.
    if (header.requestId == requestId) return OV_OK;
    // The late answer to a request that timed out: skip its body.
    scratch_.resize(header.bodySize);
    const OvResult skipped = readBody(scratch_.data(), scratch_.size(), deadline);
    if (ovIsBad(skipped)) return skipped;
  }
}

OvResult RequestChannel::receive(uint64_t requestId, FrameHeader& header, std::vector<uint8_t>& body,
                                 transport::Deadline deadline) {
  OvResult result = readHeader(requestId, header, deadline);
  if (ovIsBad(result)) return result;
  body.resize(header.bodySize);
  return readBody(body.data(), body.size(), deadline);
}

// Gives two results: the return value tells whether the exchange worked, `answer` what the broker
// said. After a failed exchange `value` may be partly filled and must not be used.
OvResult RequestChannel::receiveValue(uint64_t requestId, OvResult& answer, Variant& value,
                                      transport::Deadline deadline) {
  FrameHeader header;
  OvResult result = readHeader(requestId, header, deadline);
  if (ovIsBad(result)) return result;
  answer = header.result;
  if (header.operation != protocol::Operation::Response || header.bodySize < protocol::kValueHeaderSize) {
    scratch_.resize(header.bodySize);
    result = readBody(scratch_.data(), scratch_.size(), deadline);
    if (ovIsBad(result)) return result;
    if (header.operation != protocol::Operation::Response) return fail(OV_COMM_PROTOCOL_ERROR);
    value.clear();
    return OV_OK;
  }
  uint8_t valueHeader[protocol::kValueHeaderSize];
  result = readBody(valueHeader, sizeof valueHeader, deadline);
  if (ovIsBad(result)) return result;
  const uint64_t size = header.bodySize - protocol::kValueHeaderSize;
  protocol::BodyReader reader(valueHeader, sizeof valueHeader);
  int32_t rawType = 0;
  uint64_t announced = 0;
  reader.getI32(rawType);
  reader.getU64(announced);
  const auto type = static_cast<VariantType>(rawType);
  // The announced length must match what the frame holds: with 8 bytes left, an announced 12 is
  // refused. Types kept outside the heap have at most 8 bytes. The body is still unread here, so
  // the connection cannot be kept.
  if (rawType < 0 || rawType >= kVariantTypeCount || announced != size || (!isHeapType(type) && size > 8)) {
    return fail(OV_COMM_PROTOCOL_ERROR);
  }
  if (isHeapType(type) && type != VariantType::ArString && size > 0) {
    // Large values go straight from the socket into the Variant's buffer.
    result = value.setBuffer(type, size);
    // The value's bytes are still in the stream and would be read as the next header, hence the
    // disconnect.
    if (ovIsBad(result)) return fail(result);
    result = readBody(static_cast<uint8_t*>(value.data()), static_cast<size_t>(size), deadline);
    if (ovIsBad(result)) return result;
    // Puts a terminator in the last byte whatever the peer sent, so that reading the text as a C
    // string ends inside the buffer. The size is above 0 in this branch, so the index cannot wrap.
    if (type == VariantType::String) static_cast<uint8_t*>(value.data())[size - 1] = 0;
    return OV_OK;
  }
  scratch_.resize(static_cast<size_t>(size));
  result = readBody(scratch_.data(), scratch_.size(), deadline);
  if (ovIsBad(result)) return result;
  // The whole body has been consumed, so a value that does not decode is reported without giving
  // up the connection.
  result = value.setFromBytes(type, scratch_.data(), size);
  return ovIsBad(result) ? result : OV_OK;
}

}  // namespace orvane::client
