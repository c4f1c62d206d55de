/*
 * Turns received bytes into whole frames, through one of two stores. Bytes enter at writable() and
 * are counted by commit(); next() cuts frames from buffer_ between begin_ and end_, or switches to
 * largeBody_ when a frame cannot fit in the buffer. The owner should call next() until it reports
 * NeedMore before reading again, as that is what frees room. All assemblers share one atomic count
 * of reserved capacity.
 */
#include "protocol/frame_assembler.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace orvane::protocol {
namespace {

// Capacity reserved ahead of arriving bytes by every assembler of the process.
std::atomic<size_t> reservedAhead{0};

}  // namespace

bool headerAcceptable(const FrameHeader& header) {
  if (header.bodySize > kMaxBodySize) return false;
  if (header.operation == Operation::Invalid) return false;
  // Hello is checked by the session (it answers another version with
  // OV_VERSION_MISMATCH); every later frame must carry our version.
  return header.operation == Operation::Hello || header.version == kProtocolVersion;
}

FrameAssembler::FrameAssembler(size_t bufferSize)
    : buffer_(bufferSize < 2 * kHeaderSize ? 2 * kHeaderSize : bufferSize) {}

uint8_t* FrameAssembler::writable() {
  if (large_) return largeBody_.data() + largeFilled_;
  // The buffer is resized only here, before the caller gets a pointer, because a resize would
  // invalidate one already handed out.
  if (wantedBufferSize_ > buffer_.size()) buffer_.resize(wantedBufferSize_);
  if (end_ == buffer_.size()) compact();
  return buffer_.data() + end_;
}

// Counts a growth that writable() has yet to carry out, so it matches the buffer as it is after
// that call.
size_t FrameAssembler::writableSize() const {
  if (large_) return largeBody_.size() - largeFilled_;
  return std::max(buffer_.size(), wantedBufferSize_) - end_;
}

void FrameAssembler::commit(size_t count) {
  if (large_) {
    largeFilled_ += count;
    if (largeFilled_ == largeBody_.size()) growLargeBody();
  } else {
    end_ += count;
  }
}

void FrameAssembler::growLargeBody() {
  const size_t announced = largeHeader_.bodySize;
  if (largeBody_.size() >= announced) return;
  // Without a large first part, an announced 5 MiB gets sizes of 1, 2, 4 and then 5 MiB.
  // largeFilled_ counts when a grown read buffer already holds over 1 MiB of the body, which must
  // fit before it is copied in.
  const size_t size = std::min<size_t>(announced, std::max({kFirstLargeChunk, 2 * largeBody_.size(), largeFilled_}));
  if (largeBody_.capacity() < size) largeBody_.reserve(size);  // exactly: resize alone may double it
  largeBody_.resize(size);                                     // within the capacity: only the new part is touched
}

void FrameAssembler::releaseReservation() {
  // Zero means no share is held, so calling this again after a release subtracts nothing.
  if (reserved_ == 0) return;
  reservedAhead.fetch_sub(reserved_, std::memory_order_relaxed);
  reserved_ = 0;
}

FrameAssembler::~FrameAssembler() { releaseReservation(); }

void FrameAssembler::reset() {
  releaseReservation();
  begin_ = end_ = 0;
  large_ = false;
  largeBody_.clear();
  largeBody_.shrink_to_fit();
  largeFilled_ = 0;
}

void FrameAssembler::compact() {
  if (begin_ == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

FrameAssembler::Next FrameAssembler::next(InFrame& frame) {
  if (large_) {
    if (largeFilled_ < largeHeader_.bodySize) return Next::NeedMore;
    releaseReservation();
    frame.header = largeHeader_;
    // The caller's old body lands in largeBody_ and is freed just below.
    frame.body.swap(largeBody_);
    largeBody_.clear();
    largeBody_.shrink_to_fit();
    large_ = false;
    largeFilled_ = 0;
    return Next::Frame;
  }
  const size_t available = end_ - begin_;
  if (available < kHeaderSize) {
    // Moves a split header to the front only when the tail is short: in a 48-byte buffer with
    // begin_ 40 and end_ 44, four bytes move and 44 become free.
    if (begin_ > 0 && buffer_.size() - end_ < kHeaderSize) compact();
    return Next::NeedMore;
  }
  const FrameHeader header = decodeHeader(buffer_.data() + begin_);
  if (!headerAcceptable(header) || header.bodySize > bodyLimit_) return Next::Malformed;
  const size_t total = kHeaderSize + header.bodySize;
  if (available >= total) {
    frame.header = header;
    frame.body.assign(buffer_.data() + begin_ + kHeaderSize, buffer_.data() + begin_ + total);
    begin_ += total;
    if (begin_ == end_) begin_ = end_ = 0;
    return Next::Frame;
  }
  if (total > buffer_.size()) {
    // Too large for the read buffer: move what we have into its own body
    // and let the socket read the rest straight into it.
    large_ = true;
    largeHeader_ = header;
    largeFilled_ = available - kHeaderSize;
    largeBody_.clear();
    // Adding first and checking afterwards keeps concurrent assemblers from being granted the same
    // room. With 192 MiB taken, a 64 MiB body just fits the 256 MiB budget; the next one is taken
    // back out and grows by doubling.
    const size_t before = reservedAhead.fetch_add(header.bodySize, std::memory_order_relaxed);
    if (before + header.bodySize <= kLargeBodyReserveBudget) {
      reserved_ = header.bodySize;
      largeBody_.reserve(header.bodySize);
    } else {
      reservedAhead.fetch_sub(header.bodySize, std::memory_order_relaxed);
    }
    growLargeBody();
    std::memcpy(largeBody_.data(), buffer_.data() + begin_ + kHeaderSize, largeFilled_);
    begin_ = end_ = 0;
    // The bytes moved over may fill the first chunk exactly; without more room writableSize()
    // would be 0 and the body could never finish.
    if (largeFilled_ == largeBody_.size()) growLargeBody();
    return Next::NeedMore;
  }
  if (buffer_.size() - begin_ < total) compact();
  return Next::NeedMore;
}

}  // namespace orvane::protocol
