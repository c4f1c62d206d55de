/*
 * Performs the first exchange on a new connection: a Hello frame goes out, and a HelloAck with the
 * auth token comes back. performHello works on any Stream, so the TLS connector calls it directly,
 * while connectToBroker puts the Unix socket's trust checks in front of it. Buffers that held a
 * password are cleansed after use.
 */
#include "transport/handshake.h"

#include <openssl/crypto.h>

#include <vector>

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "transport/broker_trust.h"

namespace orvane::transport {

using protocol::FrameHeader;
using protocol::kHeaderSize;
using protocol::Operation;

Credentials::~Credentials() { OPENSSL_cleanse(password.data(), password.size()); }

namespace {

// The body is role, flags and instance, followed by user and password if there are credentials;
// the flag tells the broker whether to expect them.
OvResult sendHello(Stream& stream, PeerRole role, uint64_t instance, const Credentials* credentials,
                   Deadline deadline) {
  std::vector<uint8_t> body;
  protocol::BodyWriter writer(body);
  writer.putU32(static_cast<uint32_t>(role));
  writer.putU32(credentials != nullptr ? kHelloHasCredentials : 0);
  writer.putU64(instance);
  if (credentials != nullptr) {
    // Makes room beforehand, so that appending the password does not move the buffer and leave an
    // uncleansed copy in freed memory. With 16 bytes written, a user of 5 and a password of 8
    // characters, it reserves 37.
    body.reserve(body.size() + 8 + credentials->user.size() + credentials->password.size());
    writer.putString(credentials->user);
    writer.putString(credentials->password);
  }
  FrameHeader header;
  header.operation = Operation::Hello;
  header.bodySize = static_cast<uint32_t>(body.size());
  uint8_t headerBytes[kHeaderSize];
  protocol::encodeHeader(header, headerBytes);
  iovec pieces[2] = {{headerBytes, kHeaderSize}, {body.data(), body.size()}};
  const OvResult result = stream.writeAll(pieces, 2, deadline);
  // Runs whether or not the write succeeded.
  OPENSSL_cleanse(body.data(), body.size());
  return result;
}

}  // namespace

// The token is meaningful only with OV_OK; a malformed ack may already have changed it.
OvResult performHello(Stream& stream, PeerRole role, uint64_t instance, const Credentials* credentials,
                      Deadline deadline, std::string& token) {
  OvResult result = sendHello(stream, role, instance, credentials, deadline);
  if (ovIsBad(result)) return result;

  uint8_t headerBytes[kHeaderSize];
  size_t got = 0;
  // Asks for exactly one header, so that later bytes stay in the stream for the next read.
  result = stream.readSome(headerBytes, kHeaderSize, kHeaderSize, deadline, got);
  if (ovIsBad(result)) return result;
  const FrameHeader ack = protocol::decodeHeader(headerBytes);
  if (ack.operation != Operation::HelloAck) return OV_COMM_PROTOCOL_ERROR;
  // Checked before the body is read, as another protocol version may lay it out differently.
  if (ack.version != protocol::kProtocolVersion || ack.result == OV_VERSION_MISMATCH) return OV_VERSION_MISMATCH;
  // Limits what a peer can make us allocate: 4096 bytes are accepted, 4097 are not.
  if (ack.bodySize > 4096) return OV_COMM_PROTOCOL_ERROR;
  std::vector<uint8_t> body(ack.bodySize);
  if (ack.bodySize > 0) {
    result = stream.readSome(body.data(), body.size(), body.size(), deadline, got);
    if (ovIsBad(result)) return result;
  }
  // Looked at after the body, so a refusal's frame has been read whole before its code is
  // returned.
  if (ovIsBad(ack.result)) return ack.result;
  protocol::BodyReader reader(body.data(), body.size());
  // The body must hold the token and nothing more; trailing bytes count as a protocol error.
  if (!reader.getString(token) || !reader.atEnd()) return OV_COMM_PROTOCOL_ERROR;
  return OV_OK;
}

OvResult connectToBroker(const std::string& socketPath, PeerRole role, uint64_t instance, Deadline deadline,
                         SocketStream& socket, std::string& token, const std::vector<uid_t>& trustedUids,
                         const Credentials* login) {
  // The order matters: the directory is checked before connecting, the peer as soon as there is a
  // connected descriptor to ask about, and only then does the hello with its login go out.
  OvResult result = checkSocketDirectory(socketPath, trustedUids);
  if (ovIsBad(result)) return result;
  result = SocketStream::connect(socketPath, deadline, socket);
  if (ovIsBad(result)) return result;
  result = checkBrokerPeer(socket.fd(), trustedUids);
  if (ovIsBad(result)) {
    socket.close();
    return result;
  }
  result = performHello(socket, role, instance, login, deadline, token);
  // A socket whose hello failed is closed here, so the caller does not get a half-greeted
  // connection.
  if (ovIsBad(result)) socket.close();
  return result;
}

}  // namespace orvane::transport
