// Splits a fuzz input into the choices a target makes (how a stream is cut
// into reads, which role a peer plays) and the bytes it sends, so that one
// input decides everything and replays the same way every time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // One byte of choice, 0 when the input is used up.
  uint8_t takeByte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // The next piece of the rest, 1 to `cap` bytes long as `choice` says.
  size_t nextChunk(uint8_t choice, size_t cap) const {
    const size_t wanted = 1 + (static_cast<size_t>(choice) * 37) % cap;
    return std::min(wanted, size_ - pos_);
  }

  const uint8_t* rest() const { return data_ + pos_; }
  size_t restSize() const { return size_ - pos_; }
  void skip(size_t count) { pos_ += std::min(count, size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace orvane::fuzz
