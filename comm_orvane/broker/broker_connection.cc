#include "broker/broker_connection.h"

#include "broker/router.h"

namespace orvane::broker {

namespace {

size_t frameBytes(const OutFrame& frame) { return frame.header.size() + frame.body.size(); }

// A greeted peer's read buffer; until then it holds one small frame.
constexpr size_t kGreetedReadBuffer = 64 * 1024;

}  // namespace

BrokerConnection::BrokerConnection(std::unique_ptr<transport::PeerStream> stream, asio::any_io_executor executor,
                                   uint64_t id, Router& router, const BrokerOptions& options)
    : stream_(std::move(stream)),
      helloTimer_(executor),
      stallTimer_(std::move(executor)),
      id_(id),
      router_(router),
      budget_(router.sendBudget()),
      options_(options),
      assembler_(protocol::kHeaderSize + options.helloFrameLimit) {
  assembler_.setBodyLimit(options.helloFrameLimit);
}

void BrokerConnection::start() {
  if (!open_) return;  // refused as it was accepted
  helloTimer_.expires_after(std::chrono::milliseconds(options_.helloTimeoutMs));
  helloTimer_.async_wait([self = shared_from_this()](const std::error_code& error) {
    if (error || self->helloDone || !self->open_) return;
    self->router_.onMalformedStream(*self);
    self->close();
  });
  stream_->asyncOpen([self = shared_from_this()](const std::error_code& error) {
    if (!self->open_) return;
    if (error) {
      // Not TLS 1.3, or not TLS at all: nothing was said, nothing to answer.
      self->router_.onHandshakeFailed(*self);
      self->close();
      return;
    }
    self->readMore();
  });
}

void BrokerConnection::markGreeted() {
  helloDone = true;
  helloTimer_.cancel();
  assembler_.setBodyLimit(protocol::kMaxBodySize);
  assembler_.growBuffer(kGreetedReadBuffer);
}

void BrokerConnection::readMore() {
  if (!open_ || closing_) return;
  stream_->asyncReadSome(
      asio::buffer(assembler_.writable(), assembler_.writableSize()),
      [self = shared_from_this()](const std::error_code& error, size_t count) { self->onRead(error, count); });
}

void BrokerConnection::onRead(const std::error_code& error, size_t count) {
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
  if (!writing_) writeMore();
  return true;
}

void BrokerConnection::writeMore() {
  if (queue_.empty()) {
    writing_ = false;
    if (closing_) close();
    return;
  }
  writing_ = true;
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
  stream_->asyncWrite(gather_, [self = shared_from_this()](const std::error_code& error, size_t count) {
    self->onWritten(error, count);
  });
}

void BrokerConnection::onWritten(const std::error_code& error, size_t) {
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
  writeMore();
  if (paused_ && !backlogged() && open_ && !closing_) {
    paused_ = false;
    // The peer may have stopped inside a frame while we were not reading.
    lastReceived_ = Clock::now();
    processFrames();
  }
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
  stream_->close();
  helloTimer_.cancel();
  stallTimer_.cancel();
  if (!writing_) clearQueue();
  router_.onClosed(*this);
}

void BrokerConnection::closeAfterSending() {
  if (!open_) return;
  closing_ = true;
  if (!writing_) close();
}

}  // namespace orvane::broker
