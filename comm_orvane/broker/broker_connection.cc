#include "broker/broker_connection.h"

#include <asio/post.hpp>

#include "broker/router.h"

namespace orvane::broker {

namespace {

size_t frameBytes(const OutFrame& frame) { return frame.header.size() + frame.body.size(); }

// A greeted peer's read buffer; until then it holds one small frame.
constexpr size_t kGreetedReadBuffer = 64 * 1024;

// The stream operations of this thread that wait for the outermost
// RouterLock to be released.
struct DeferredIo {
  std::shared_ptr<BrokerConnection> connection;
  bool write = false;
  bool start = false;
};
thread_local std::vector<DeferredIo> deferredIo;

}  // namespace

void prepareDeferredIo() {
  // A prepared connection may close, and others may be deferred meanwhile.
  for (size_t i = 0; i < deferredIo.size(); ++i) {
    BrokerConnection& connection = *deferredIo[i].connection;
    const bool start = deferredIo[i].write ? connection.prepareWrite() : connection.prepareRead();
    deferredIo[i].start = start;
  }
}

void startDeferredIo() {
  std::vector<DeferredIo> ready;
  ready.swap(deferredIo);
  // Writes that completed here are taken back under one lock for all.
  std::vector<BrokerConnection::WriteDone> done;
  for (const DeferredIo& io : ready) {
    if (!io.start) continue;
    if (!io.write) {
      io.connection->startRead();
    } else if (io.connection->startWrite(done)) {
      done.back().connection = io.connection;
    }
  }
  if (done.empty()) return;
  RouterLock lock(done.front().connection->router_.mutex());
  for (const auto& write : done) write.connection->onWritten(write.error, write.written);
}

BrokerConnection::BrokerConnection(std::unique_ptr<transport::PeerStream> stream, asio::io_context& loop, uint64_t id,
                                   Router& router, const BrokerOptions& options)
    : stream_(std::move(stream)),
      loop_(loop),
      helloTimer_(loop),
      stallTimer_(loop),
      id_(id),
      router_(router),
      budget_(router.sendBudget()),
      options_(options),
      assembler_(protocol::kHeaderSize + options.helloFrameLimit) {
  assembler_.setBodyLimit(options.helloFrameLimit);
}

void BrokerConnection::start() {
  // The stream and the timers are used on the connection's own loop only.
  asio::post(loop_, [self = shared_from_this()] {
    RouterLock lock(self->router_.mutex());
    if (!self->open_) return;  // refused as it was accepted
    self->helloTimer_.expires_after(std::chrono::milliseconds(self->options_.helloTimeoutMs));
    self->helloTimer_.async_wait([self](const std::error_code& error) {
      RouterLock lock(self->router_.mutex());
      if (error || self->helloDone || !self->open_) return;
      self->router_.onMalformedStream(*self);
      self->close();
    });
    self->stream_->asyncOpen([self](const std::error_code& error) {
      RouterLock lock(self->router_.mutex());
      if (!self->open_) return;
      if (error) {
        // Not TLS 1.3, or not TLS at all: nothing was said, nothing to answer.
        self->router_.onHandshakeFailed(*self);
        self->close();
        return;
      }
      self->readMore();
    });
  });
}

void BrokerConnection::markGreeted() {
  helloDone = true;
  helloTimer_.cancel();
  assembler_.setBodyLimit(protocol::kMaxBodySize);
  assembler_.growBuffer(kGreetedReadBuffer);
}

void BrokerConnection::deferRead() {
  if (readDeferred_) return;
  readDeferred_ = true;
  deferredIo.push_back({shared_from_this(), false});
}

void BrokerConnection::deferWrite() { deferredIo.push_back({shared_from_this(), true}); }

bool BrokerConnection::prepareRead() {
  readDeferred_ = false;
  return open_ && !closing_;
}

bool BrokerConnection::prepareWrite() {
  if (!writing_ || writeInFlight_) return false;
  if (!open_) {
    writing_ = false;
    clearQueue();
    return false;
  }
  if (queue_.empty()) {
    writing_ = false;
    if (closing_) close();
    return false;
  }
  gather_.clear();
  // Stay well below IOV_MAX (1024) so one sendmsg takes the whole batch.
  constexpr size_t kMaxFrames = 256;
  framesInFlight_ = 0;
  for (const OutFrame& frame : queue_) {
    if (framesInFlight_ == kMaxFrames) break;
    gather_.emplace_back(frame.header.data(), frame.header.size());
    if (!frame.body.empty()) gather_.emplace_back(frame.body.data(), frame.body.size());
    ++framesInFlight_;
  }
  writeInFlight_ = true;
  return true;
}

// The frames in flight stay where they are while others are queued behind
// them: a deque keeps its elements in place as it grows. gather_ is left
// alone until the write completes.
bool BrokerConnection::startWrite(std::vector<WriteDone>& done) {
  if (stream_->writesFromAnyThread()) return writeAtOnce(done);
  std::lock_guard<std::mutex> lock(streamMutex_);
  writeRest();
  return false;
}

void BrokerConnection::writeRest() {
  stream_->asyncWrite(gather_, [self = shared_from_this()](const std::error_code& error, size_t count) {
    self->onWritten(error, count);
  });
}

// Written and completed by the thread that routed the frames, whichever
// loop it runs: the connection's own loop is not woken for a write that the
// socket took whole, and the completions of a batch share one lock.
bool BrokerConnection::writeAtOnce(std::vector<WriteDone>& done) {
  WriteDone write;
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    failed = !stream_->writeNow(gather_, write.written, write.error);
  }
  size_t left = write.written;
  size_t whole = 0;
  for (; whole < gather_.size() && gather_[whole].size() <= left; ++whole) left -= gather_[whole].size();
  if (failed || whole == gather_.size()) {
    done.push_back(std::move(write));
    return true;
  }
  // The socket is full: the rest waits for it on the own loop.
  gather_.erase(gather_.begin(), gather_.begin() + static_cast<long>(whole));
  gather_.front() += left;
  asio::post(loop_, [self = shared_from_this()] {
    std::lock_guard<std::mutex> lock(self->streamMutex_);
    self->writeRest();
  });
  return false;
}

void BrokerConnection::startRead() {
  stream_->asyncReadSome(
      asio::buffer(assembler_.writable(), assembler_.writableSize()),
      [self = shared_from_this()](const std::error_code& error, size_t count) { self->onRead(error, count); });
}

void BrokerConnection::requestWrite() {
  writing_ = true;
  // Written from here, the answer skips a wake-up of the connection's own loop.
  if (loop_.get_executor().running_in_this_thread() || stream_->writesFromAnyThread()) return deferWrite();
  asio::post(loop_, [self = shared_from_this()] {
    RouterLock lock(self->router_.mutex());
    self->deferWrite();
  });
}

void BrokerConnection::readMore() {
  if (!open_ || closing_) return;
  deferRead();
}

void BrokerConnection::onRead(const std::error_code& error, size_t count) {
  RouterLock lock(router_.mutex());
  if (!open_) return;
  if (error) {
    close();
    return;
  }
  assembler_.commit(count);
  lastReceived_ = Clock::now();
  processFrames();
}

bool BrokerConnection::backlogged() const { return pausesWhenBacklogged && queuedBytes_ > options_.readPauseBytes; }

void BrokerConnection::processFrames() {
  for (;;) {
    if (backlogged()) {
      // Frames already buffered wait with the socket until the queue drains.
      paused_ = true;
      return;
    }
    const auto next = assembler_.next(frame_);
    if (next == protocol::FrameAssembler::Next::NeedMore) break;
    if (next == protocol::FrameAssembler::Next::Malformed) {
      // The stream cannot be resynchronised after a bad header.
      router_.onMalformedStream(*this);
      close();
      return;
    }
    router_.onFrame(*this, frame_);
    if (!open_ || closing_) return;
  }
  if (assembler_.partial()) watchForStall();
  readMore();
}

// One timer per connection, armed only while a frame is unfinished, so that
// the common case (a frame in one read) costs no timer operations.
void BrokerConnection::watchForStall() {
  if (stallWatched_) return;
  stallWatched_ = true;
  stallTimer_.expires_at(lastReceived_ + std::chrono::milliseconds(options_.frameStallTimeoutMs));
  stallTimer_.async_wait([self = shared_from_this()](const std::error_code& error) {
    RouterLock lock(self->router_.mutex());
    self->stallWatched_ = false;
    if (!error) self->onStallTimer();
  });
}

void BrokerConnection::onStallTimer() {
  if (!open_ || closing_ || paused_ || !assembler_.partial()) return;
  if (Clock::now() - lastReceived_ < std::chrono::milliseconds(options_.frameStallTimeoutMs)) {
    return watchForStall();  // bytes came meanwhile: wait from the last of them
  }
  router_.onStalledStream(*this);
  close();
}

bool BrokerConnection::hasRoomFor(size_t bodySize) const {
  const size_t bytes = protocol::kHeaderSize + bodySize;
  if (!budget_.fits(bytes)) return false;
  return queue_.empty() || queuedBytes_ + bytes <= options_.sendQueueBytesLimit;
}

bool BrokerConnection::send(OutFrame&& frame) {
  if (!open_ || closing_ || queue_.size() >= options_.sendQueueLimit) return false;
  queuedBytes_ += frameBytes(frame);
  budget_.take(frameBytes(frame));
  queue_.push_back(std::move(frame));
  if (!writing_) requestWrite();
  return true;
}

void BrokerConnection::onWritten(const std::error_code& error, size_t) {
  RouterLock lock(router_.mutex());
  writeInFlight_ = false;
  if (!open_) {
    // close() left the frames alone while the write still used them.
    writing_ = false;
    clearQueue();
    return;
  }
  if (error) {
    writing_ = false;  // the write is over: close() frees the queue
    close();
    return;
  }
  for (size_t i = 0; i < framesInFlight_; ++i) popFront();
  framesInFlight_ = 0;
  if (queue_.empty()) {
    writing_ = false;
    if (closing_) close();
  } else {
    // Frames queued meanwhile go out from the own loop, in turn with its
    // other work: continued here, a thread could go on writing for a busy
    // peer and starve its own connections.
    asio::post(loop_, [self = shared_from_this()] {
      RouterLock lock(self->router_.mutex());
      self->deferWrite();
    });
  }
  if (!paused_) return;
  // Reading is the own loop's, and this write may have completed elsewhere.
  if (loop_.get_executor().running_in_this_thread()) return resumeReading();
  asio::post(loop_, [self = shared_from_this()] {
    RouterLock lock(self->router_.mutex());
    self->resumeReading();
  });
}

void BrokerConnection::resumeReading() {
  if (!paused_ || backlogged() || !open_ || closing_) return;
  paused_ = false;
  // The peer may have stopped inside a frame while we were not reading.
  lastReceived_ = Clock::now();
  processFrames();
}

void BrokerConnection::popFront() {
  queuedBytes_ -= frameBytes(queue_.front());
  budget_.give(frameBytes(queue_.front()));
  queue_.pop_front();
}

void BrokerConnection::clearQueue() {
  budget_.give(queuedBytes_);
  queue_.clear();
  queuedBytes_ = 0;
}

void BrokerConnection::close() {
  if (!open_) return;
  open_ = false;
  auto release = [self = shared_from_this()] {
    {
      std::lock_guard<std::mutex> lock(self->streamMutex_);
      self->stream_->close();
    }
    self->helloTimer_.cancel();
    self->stallTimer_.cancel();
  };
  if (loop_.get_executor().running_in_this_thread()) {
    release();
  } else {
    asio::post(loop_, std::move(release));
  }
  if (!writing_) clearQueue();
  router_.onClosed(*this);
}

void BrokerConnection::closeAfterSending() {
  if (!open_) return;
  closing_ = true;
  if (!writing_) close();
}

}  // namespace orvane::broker
