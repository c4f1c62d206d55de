/*
 * Encodes fields by growing the caller's vector at its end, so earlier content stays in front.
 * valueBytes alone decides which bytes a value has, so the count in the header and the payload
 * agree whether putValue or the caller sends them.
 */
#include "protocol/body_writer.h"

#include "protocol/byte_order.h"

namespace orvane::protocol {

ValueBytes valueBytes(const Variant& value) {
  const VariantType type = value.type();
  if (type == VariantType::Unknown || type == VariantType::Empty) return {};
  if (isHeapType(type)) return {value.data(), value.byteSize()};
  return {value.data(), value.elementSize()};
}

void BodyWriter::putU32(uint32_t v) {
  const size_t at = out_.size();
  // The address is taken after resize, which may move the storage.
  out_.resize(at + 4);
  storeU32(out_.data() + at, v);
}

void BodyWriter::putU64(uint64_t v) {
  const size_t at = out_.size();
  out_.resize(at + 8);
  storeU64(out_.data() + at, v);
}

void BodyWriter::putBytes(const void* data, size_t size) {
  // An "empty" value arrives here with a null pointer and size 0.
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), bytes, bytes + size);
}

// "abc" becomes 3, 0, 0, 0 and then its three bytes.
void BodyWriter::putString(std::string_view text) {
  putU32(static_cast<uint32_t>(text.size()));
  putBytes(text.data(), text.size());
}

void BodyWriter::putValueHeader(const Variant& value) {
  putI32(static_cast<int32_t>(value.type()));
  putU64(valueBytes(value).size);
}

void BodyWriter::putValue(const Variant& value) {
  putValueHeader(value);
  const ValueBytes bytes = valueBytes(value);
  putBytes(bytes.data, static_cast<size_t>(bytes.size));
}

}  // namespace orvane::protocol
