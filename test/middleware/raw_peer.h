// A peer of the broker that speaks the wire protocol by hand, frame by
// frame, for tests of what the broker does with frames a real client or
// provider would never send, and of the exact frames it sends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "transport/socket_stream.h"
#include "transport/stream.h"

namespace orvane::test {

// One frame's bytes; `announced` overrides the body size in the header.
inline std::vector<uint8_t> frame(protocol::Operation op, uint64_t id, const std::vector<uint8_t>& body,
                                  uint16_t version = protocol::kProtocolVersion, uint32_t announced = UINT32_MAX) {
  protocol::FrameHeader header;
  header.operation = op;
  header.requestId = id;
  header.version = version;
  header.bodySize = announced == UINT32_MAX ? static_cast<uint32_t>(body.size()) : announced;
  std::vector<uint8_t> bytes(protocol::kHeaderSize);
  protocol::encodeHeader(header, bytes.data());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Hello body of a client (role 1) or a provider (role 2).
inline std::vector<uint8_t> helloBody(uint32_t role = 1) {
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putU32(role);
  writer.putU32(0);
  writer.putU64(0);
  return body;
}

// The body of a node request for `address` that carries no value.
inline std::vector<uint8_t> addressBody(const std::string& address) {
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putString(address);
  writer.putI32(0);
  writer.putU64(0);
  return body;
}

class RawPeer {
 public:
  using milliseconds = std::chrono::milliseconds;

  explicit RawPeer(const std::string& path) {
    auto socket = std::make_unique<transport::SocketStream>();
    EXPECT_EQ(transport::SocketStream::connect(path, transport::deadlineIn(milliseconds(1000)), *socket), OV_OK);
    stream_ = std::move(socket);
  }
  // Over a stream that a connector has opened and greeted already (a TLS
  // one, say): hello() is then not to be called.
  explicit RawPeer(std::unique_ptr<transport::Stream> stream) : stream_(std::move(stream)) {}
  bool send(const std::vector<uint8_t>& bytes, milliseconds limit = milliseconds(1000)) {
    iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return ovIsGood(stream_->writeAll(&piece, 1, transport::deadlineIn(limit)));
  }
  // The next frame's header and, when `body` is given, its body; false at
  // the end of the stream or after `limit`.
  bool receive(protocol::FrameHeader& header, std::vector<uint8_t>* body = nullptr,
               milliseconds limit = milliseconds(2000)) {
    return receive(header, limit, body);
  }
  bool receive(protocol::FrameHeader& header, milliseconds limit, std::vector<uint8_t>* body = nullptr) {
    uint8_t bytes[protocol::kHeaderSize];
    size_t got = 0;
    if (ovIsBad(stream_->readSome(bytes, sizeof bytes, sizeof bytes, transport::deadlineIn(limit), got))) return false;
    header = protocol::decodeHeader(bytes);
    std::vector<uint8_t> skipped;
    std::vector<uint8_t>& into = body != nullptr ? *body : skipped;
    into.resize(header.bodySize);
    return into.empty() ||
           ovIsGood(stream_->readSome(into.data(), into.size(), into.size(), transport::deadlineIn(limit), got));
  }
  // True when the broker closed the connection.
  bool closedByBroker(milliseconds limit = milliseconds(2000)) {
    protocol::FrameHeader header;
    return !receive(header, limit);
  }
  void hello(uint32_t role = 1) {
    send(frame(protocol::Operation::Hello, 1, helloBody(role)));
    protocol::FrameHeader ack;
    ASSERT_TRUE(receive(ack));
    ASSERT_EQ(ack.operation, protocol::Operation::HelloAck);
    ASSERT_EQ(ack.result, OV_OK);
  }

 private:
  std::unique_ptr<transport::Stream> stream_;
};

}  // namespace orvane::test
