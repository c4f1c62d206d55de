// A peer of the broker that speaks the wire protocol by hand, frame by
// frame, for tests of what the broker does with frames a real client or
// provider would never send, and of the exact frames it sends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "transport/unix_socket.h"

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

class RawPeer {
 public:
  explicit RawPeer(const std::string& path) {
    EXPECT_EQ(transport::UnixSocket::connect(path, transport::deadlineIn(std::chrono::milliseconds(1000)), socket_),
              OV_OK);
  }
  void send(const std::vector<uint8_t>& bytes) {
    iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    socket_.writeAll(&piece, 1, transport::deadlineIn(std::chrono::milliseconds(1000)));
  }
  // The next frame's header and, when `body` is given, its body; false at
  // the end of the stream or after `limit`.
  bool receive(protocol::FrameHeader& header, std::vector<uint8_t>* body = nullptr,
               std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    uint8_t bytes[protocol::kHeaderSize];
    size_t got = 0;
    if (ovIsBad(socket_.readSome(bytes, sizeof bytes, sizeof bytes, transport::deadlineIn(limit), got))) return false;
    header = protocol::decodeHeader(bytes);
    std::vector<uint8_t> received(header.bodySize);
    const bool complete =
        received.empty() || ovIsGood(socket_.readSome(received.data(), received.size(), received.size(),
                                                      transport::deadlineIn(limit), got));
    if (body != nullptr) *body = std::move(received);
    return complete;
  }
  // True when the broker closed the connection.
  bool closedByBroker() {
    protocol::FrameHeader header;
    return !receive(header);
  }
  void hello(uint32_t role = 1) {
    send(frame(protocol::Operation::Hello, 1, helloBody(role)));
    protocol::FrameHeader ack;
    ASSERT_TRUE(receive(ack));
    ASSERT_EQ(ack.operation, protocol::Operation::HelloAck);
    ASSERT_EQ(ack.result, OV_OK);
  }

 private:
  transport::UnixSocket socket_;
};

}  // namespace orvane::test
