/*
 * Plays the broker's end of a Unix stream socket. The constructor listens in a fresh temporary
 * directory, accept() hands out one connection, and the static helpers move frames over its
 * descriptor: a fixed-size header, then as many body bytes as it names. greet() expects the first
 * frame a peer sends, so it has to run before other reads on that connection.
 */
#include "fake_broker.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "protocol/body_writer.h"

namespace orvane::fuzz {

namespace {

bool waitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd waiting{fd, POLLIN, 0};
  // A hang-up or error also makes poll return 1; the read or accept that follows then reports it.
  return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
}

// The timeout starts afresh with each partial read, so it limits the silence between pieces, not
// the whole transfer.
bool readExactly(int fd, uint8_t* out, size_t size, std::chrono::milliseconds timeout) {
  for (size_t got = 0; got < size;) {
    if (!waitReadable(fd, timeout)) return false;
    const ssize_t count = ::read(fd, out + got, size - got);
    if (count <= 0) return false;
    got += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace

FakeBroker::FakeBroker() {
  char pattern[] = "/tmp/orvane-fuzz-peer-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  directory_ = pattern;
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Zero-filled, so copying at most size - 1 bytes leaves the path NUL-terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (directory_ + "/broker.sock").copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    std::perror("fake broker");
    std::abort();
  }
}

FakeBroker::~FakeBroker() {
  listener_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

transport::OwnedFd FakeBroker::accept(std::chrono::milliseconds timeout) {
  if (!waitReadable(listener_.get(), timeout)) return transport::OwnedFd();
  return transport::OwnedFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool FakeBroker::readFrame(int fd, protocol::FrameHeader& header, std::vector<uint8_t>& body,
                           std::chrono::milliseconds timeout) {
  uint8_t headerBytes[protocol::kHeaderSize];
  if (!readExactly(fd, headerBytes, sizeof headerBytes, timeout)) return false;
  header = protocol::decodeHeader(headerBytes);
  // Checked before the resize, so a header's claim alone cannot force a huge allocation; exactly 1
  // MiB still passes.
  if (header.bodySize > 1024 * 1024) return false;
  body.resize(header.bodySize);
  return readExactly(fd, body.data(), body.size(), timeout);
}

bool FakeBroker::writeAll(int fd, const uint8_t* data, size_t size) {
  for (size_t sent = 0; sent < size;) {
    // Without MSG_NOSIGNAL, a peer that has closed could end the process with SIGPIPE.
    const ssize_t count = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

bool FakeBroker::writeFrame(int fd, const protocol::FrameHeader& header, const std::vector<uint8_t>& body) {
  protocol::FrameHeader sized = header;
  // The caller's bodySize is ignored: the size comes from the body itself.
  sized.bodySize = static_cast<uint32_t>(body.size());
  uint8_t headerBytes[protocol::kHeaderSize];
  protocol::encodeHeader(sized, headerBytes);
  return writeAll(fd, headerBytes, sizeof headerBytes) && writeAll(fd, body.data(), body.size());
}

bool FakeBroker::greet(int fd) {
  protocol::FrameHeader hello;
  std::vector<uint8_t> body;
  if (!readFrame(fd, hello, body, std::chrono::milliseconds(2000))) return false;
  if (hello.operation != protocol::Operation::Hello) return false;
  protocol::FrameHeader ack;
  ack.operation = protocol::Operation::HelloAck;
  ack.requestId = hello.requestId;
  std::vector<uint8_t> token;
  protocol::BodyWriter(token).putString("0123456789abcdef0123456789abcdef");
  return writeFrame(fd, ack, token);
}

}  // namespace orvane::fuzz
