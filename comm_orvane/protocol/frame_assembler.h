// Cuts a byte stream into frames. The owner reads from its socket into
// writable() and reports the count with commit(); next() then yields every
// complete frame. A frame whose header announces more than kMaxBodySize, or
// that has no valid operation, makes next() report Malformed before anything
// is allocated for its body; the owner then drops the connection.
//
// Small frames are assembled in a fixed read buffer; a body larger than that
// buffer gets its own allocation, and writable() then points into it so that
// the rest is read without another copy. The body's used size grows with the
// bytes that arrive (doubling, from kFirstLargeChunk), never ahead of them by
// more than what already came, so a header alone does not make the owner pay
// for the body it announces in resident memory. Its capacity is reserved for
// the whole announced body at once (no copies on the way) while the bodies
// being received by all assemblers of the process reserve no more than
// kLargeBodyReserveBudget together; beyond that a body's allocation doubles
// with what arrives, so announcements cannot take the address space either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frame_header.h"

namespace orvane::protocol {

struct InFrame {
  FrameHeader header;
  std::vector<uint8_t> body;
};

class FrameAssembler {
 public:
  enum class Next { Frame, NeedMore, Malformed };

  explicit FrameAssembler(size_t bufferSize = 64 * 1024);
  FrameAssembler(const FrameAssembler&) = delete;
  FrameAssembler& operator=(const FrameAssembler&) = delete;
  ~FrameAssembler();

  uint8_t* writable();
  size_t writableSize() const;
  void commit(size_t count);

  // Forgets everything buffered (a new connection starts afresh).
  void reset();
  // Frames announcing a larger body are Malformed from now on (at most
  // kMaxBodySize, the default).
  void setBodyLimit(size_t limit) { bodyLimit_ = limit; }
  // The read buffer grows to `size` before the next read into it; never
  // while a read is writing into it.
  void growBuffer(size_t size) { wantedBufferSize_ = size; }
  // True while part of a frame is buffered: the peer owes us the rest.
  bool partial() const { return large_ || end_ > begin_; }
  // `frame.body` is replaced; its capacity is reused when it suffices.
  Next next(InFrame& frame);

 private:
  void compact();
  void growLargeBody();
  void releaseReservation();

  std::vector<uint8_t> buffer_;
  size_t wantedBufferSize_ = 0;
  size_t bodyLimit_ = kMaxBodySize;
  size_t begin_ = 0;
  size_t end_ = 0;
  // A frame too large for buffer_: its header and the body read so far.
  bool large_ = false;
  FrameHeader largeHeader_;
  std::vector<uint8_t> largeBody_;  // its size is what has room so far
  size_t largeFilled_ = 0;
  size_t reserved_ = 0;  // this body's share of kLargeBodyReserveBudget
};

inline constexpr size_t kFirstLargeChunk = 1024 * 1024;
inline constexpr size_t kLargeBodyReserveBudget = 256u * 1024u * 1024u;

// True when the header is acceptable at all (size limit, known version).
bool headerAcceptable(const FrameHeader& header);

}  // namespace orvane::protocol
