#include "transport/in_process_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/owned_fd.h"

namespace orvane::transport {

namespace {

// Bytes of one direction, taken from the front.
class ByteQueue {
 public:
  size_t size() const { return bytes_.size() - begin_; }
  bool empty() const { return size() == 0; }

  void append(const void* data, size_t count) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + count);
  }

  size_t take(void* out, size_t capacity) {
    const size_t count = std::min(capacity, size());
    if (count > 0) std::memcpy(out, bytes_.data() + begin_, count);
    begin_ += count;
    if (begin_ == bytes_.size()) {
      bytes_.clear();
      begin_ = 0;
      // A large value's bytes should not stay for the life of the channel.
      if (bytes_.capacity() > 4 * kInProcessCapacity) std::vector<uint8_t>().swap(bytes_);
    } else if (begin_ >= kInProcessCapacity) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(begin_));
      begin_ = 0;
    }
    return count;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t begin_ = 0;
};

}  // namespace

// Everything below is guarded by `mutex`.
class InProcessPipe {
 public:
  explicit InProcessPipe(asio::any_io_executor brokerExecutor) : executor_(std::move(brokerExecutor)) {}

  std::mutex mutex;
  std::condition_variable peerWake;  // bytes for the peer, room for its writes, or closed
  bool closed = false;
  ByteQueue toBroker;
  ByteQueue toPeer;

  // The broker end's read that waits for bytes, and its write that waits for room.
  asio::mutable_buffer brokerBuffer;
  PeerStream::IoHandler brokerRead;
  PeerStream::IoHandler brokerWrite;
  size_t brokerWriteSize = 0;

  // Set off under the mutex and done once it is released (PipeLock), so
  // that the thread woken does not find the mutex still held.
  struct Completion {
    PeerStream::IoHandler handler;
    std::error_code error;
    size_t count = 0;
  };
  // Of the broker end's read and write: one each at most.
  std::array<Completion, 2> completions;
  size_t completionCount = 0;
  bool notifyPeer = false;

  // Completes the waiting broker read when there is something to give it.
  void feedBrokerRead() {
    if (!brokerRead || (toBroker.empty() && !closed)) return;
    if (!toBroker.empty()) {
      const size_t count = toBroker.take(brokerBuffer.data(), brokerBuffer.size());
      complete(std::move(brokerRead), {}, count);
      notifyPeer = true;  // room for a waiting peer write
    } else {
      complete(std::move(brokerRead), asio::error::eof, 0);
    }
    brokerRead = nullptr;
  }

  // Completes the waiting broker write once the peer has made room.
  void releaseBrokerWrite() {
    if (!brokerWrite || (toPeer.size() >= kInProcessCapacity && !closed)) return;
    complete(std::move(brokerWrite), closed ? asio::error::broken_pipe : std::error_code{},
             closed ? 0 : brokerWriteSize);
    brokerWrite = nullptr;
  }

  // The peer has bytes to read, or the channel closed.
  void wakePeer() {
    notifyPeer = true;
    if (eventFd_.valid() && !signalled_) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(eventFd_.get(), &one, sizeof one);
      signalled_ = true;
    }
  }

  // The peer found nothing to read: the descriptor stops being readable.
  void quietPeer() {
    if (!signalled_ || closed || !toPeer.empty()) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(eventFd_.get(), &count, sizeof count);
    signalled_ = false;
  }

  int peerDescriptor() {
    if (!eventFd_.valid()) {
      eventFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
      if (!toPeer.empty() || closed) wakePeer();
    }
    return eventFd_.get();
  }

  void close() {
    if (closed) return;
    closed = true;
    wakePeer();
    feedBrokerRead();
    releaseBrokerWrite();
  }

  void complete(PeerStream::IoHandler handler, std::error_code error, size_t count) {
    if (completionCount == completions.size()) return post({std::move(handler), error, count});
    completions[completionCount++] = {std::move(handler), error, count};
  }

  void post(Completion completion) {
    asio::post(executor_, [handler = std::move(completion.handler), error = completion.error,
                           count = completion.count] { handler(error, count); });
  }

 private:
  const asio::any_io_executor executor_;
  OwnedFd eventFd_;
  bool signalled_ = false;
};

namespace {

// The pipe's mutex, held from construction; what the holder set off runs
// once it lets go: at destruction, or in flush() before a wait.
class PipeLock {
 public:
  explicit PipeLock(InProcessPipe& pipe) : pipe_(pipe), lock_(pipe.mutex) {}
  ~PipeLock() { unlockAndRun(); }
  PipeLock(const PipeLock&) = delete;
  PipeLock& operator=(const PipeLock&) = delete;

  // Runs what is pending with the mutex released. True when there was
  // something: the state may have changed meanwhile, so look again.
  bool flush() {
    if (pipe_.completionCount == 0 && !pipe_.notifyPeer) return false;
    unlockAndRun();
    lock_.lock();
    return true;
  }

  // False when the deadline passed.
  bool waitUntil(Deadline deadline) { return pipe_.peerWake.wait_until(lock_, deadline) == std::cv_status::no_timeout; }

 private:
  void unlockAndRun() {
    std::array<InProcessPipe::Completion, 2> done;
    const size_t count = std::exchange(pipe_.completionCount, 0);
    for (size_t i = 0; i < count; ++i) done[i] = std::move(pipe_.completions[i]);
    const bool notify = std::exchange(pipe_.notifyPeer, false);
    lock_.unlock();
    if (notify) pipe_.peerWake.notify_all();
    for (size_t i = 0; i < count; ++i) pipe_.post(std::move(done[i]));
  }

  InProcessPipe& pipe_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

InProcessPair makeInProcessPair(asio::any_io_executor brokerExecutor) {
  auto pipe = std::make_shared<InProcessPipe>(std::move(brokerExecutor));
  auto calls = std::make_shared<InProcessCalls>();
  return {std::make_unique<InProcessStream>(pipe, calls), std::make_unique<InProcessPeerStream>(pipe, calls)};
}

InProcessStream::~InProcessStream() { close(); }

int InProcessStream::fd() const {
  if (closedHere_) return -1;
  PipeLock lock(*pipe_);
  return pipe_->peerDescriptor();
}

void InProcessStream::close() {
  shutdown();
  closedHere_ = true;
}

void InProcessStream::shutdown() {
  PipeLock lock(*pipe_);
  pipe_->close();
}

OvResult InProcessStream::writeAll(iovec* pieces, int count, Deadline deadline) {
  PipeLock lock(*pipe_);
  for (;;) {
    if (pipe_->closed) return OV_COMMUNICATION_ERROR;
    if (pipe_->toBroker.size() < kInProcessCapacity) break;
    if (lock.flush()) continue;
    if (!lock.waitUntil(deadline) && pipe_->toBroker.size() >= kInProcessCapacity && !pipe_->closed) {
      return OV_TIMEOUT;
    }
  }
  for (int i = 0; i < count; ++i) pipe_->toBroker.append(pieces[i].iov_base, pieces[i].iov_len);
  pipe_->feedBrokerRead();
  return OV_OK;
}

OvResult InProcessStream::readSome(void* data, size_t minimum, size_t capacity, Deadline deadline, size_t& got) {
  got = 0;
  auto* out = static_cast<uint8_t*>(data);
  PipeLock lock(*pipe_);
  for (;;) {
    const size_t taken = pipe_->toPeer.take(out + got, capacity - got);
    if (taken > 0) {
      got += taken;
      pipe_->releaseBrokerWrite();
    }
    if (got >= minimum) return OV_OK;
    if (pipe_->closed) return OV_COMMUNICATION_ERROR;
    if (lock.flush()) continue;
    if (!lock.waitUntil(deadline) && pipe_->toPeer.empty() && !pipe_->closed) {
      return OV_TIMEOUT;
    }
  }
}

OvResult InProcessStream::readAvailable(void* data, size_t capacity, size_t& got) {
  PipeLock lock(*pipe_);
  got = pipe_->toPeer.take(data, capacity);
  if (got > 0) {
    pipe_->releaseBrokerWrite();
    return OV_OK;
  }
  if (pipe_->closed) return OV_COMMUNICATION_ERROR;
  pipe_->quietPeer();
  return OV_WOULD_BLOCK;
}

bool InProcessStream::peerClosed() const {
  PipeLock lock(*pipe_);
  return pipe_->closed;
}

InProcessPeerStream::~InProcessPeerStream() { close(); }

void InProcessPeerStream::asyncReadSome(asio::mutable_buffer buffer, IoHandler handler) {
  PipeLock lock(*pipe_);
  pipe_->brokerBuffer = buffer;
  pipe_->brokerRead = std::move(handler);
  // Without bytes or an end to report, the read waits for the peer's next write.
  pipe_->feedBrokerRead();
}

void InProcessPeerStream::asyncWrite(const std::vector<asio::const_buffer>& buffers, IoHandler handler) {
  PipeLock lock(*pipe_);
  if (pipe_->closed) return pipe_->complete(std::move(handler), asio::error::broken_pipe, 0);
  const bool hadRoom = pipe_->toPeer.size() < kInProcessCapacity;
  size_t total = 0;
  for (const asio::const_buffer& buffer : buffers) {
    pipe_->toPeer.append(buffer.data(), buffer.size());
    total += buffer.size();
  }
  pipe_->wakePeer();
  if (hadRoom) return pipe_->complete(std::move(handler), {}, total);
  pipe_->brokerWrite = std::move(handler);
  pipe_->brokerWriteSize = total;
}

void InProcessPeerStream::close() {
  PipeLock lock(*pipe_);
  pipe_->close();
}

const std::string& InProcessPeerStream::peerName() const {
  static const std::string kInProcess = "in-process";
  return kInProcess;
}

}  // namespace orvane::transport
