#include "broker/broker_connection.h"

#include "broker/router.h"

namespace orvane::broker {

BrokerConnection::BrokerConnection(std::unique_ptr<PeerStream> stream, asio::any_io_executor executor, uint64_t id,
                                   Router& router, size_t sendLimit, uint32_t helloTimeoutMs)
    : stream_(std::move(stream)),
      helloTimer_(std::move(executor)),
      id_(id),
      router_(router),
      sendLimit_(sendLimit),
      helloTimeoutMs_(helloTimeoutMs) {}

void BrokerConnection::start() {
  helloTimer_.expires_after(std::chrono::milliseconds(helloTimeoutMs_));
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
  for (;;) {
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
  readMore();
}

bool BrokerConnection::send(OutFrame&& frame) {
  if (!open_ || closing_ || queue_.size() >= sendLimit_) return false;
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
    queue_.clear();
    return;
  }
  if (error) {
    close();
    return;
  }
  for (size_t i = 0; i < framesInFlight_; ++i) queue_.pop_front();
  framesInFlight_ = 0;
  writeMore();
}

void BrokerConnection::close() {
  if (!open_) return;
  open_ = false;
  stream_->close();
  helloTimer_.cancel();
  if (!writing_) queue_.clear();
  router_.onClosed(*this);
}

void BrokerConnection::closeAfterSending() {
  if (!open_) return;
  closing_ = true;
  if (!writing_) close();
}

}  // namespace orvane::broker
