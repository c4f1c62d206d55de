/*
 * Decodes the fields of a frame body in sequence, from bytes it does not own. The getters draw
 * their bytes through take(), which checks bounds and advances the position, so they must be
 * called in the order the fields were written. After one failure ok_ stays false and later reads
 * fail too. Views point into the body and are good only while it lives.
 */
#include "protocol/body_reader.h"

#include "protocol/byte_order.h"

namespace orvane::protocol {

bool BodyReader::take(size_t n, const uint8_t*& at) {
  // pos_ never exceeds size_, so this subtraction cannot wrap, whereas pos_ + n could. With size_
  // 10 and pos_ 6, n = 4 passes and n = 5 fails, leaving pos_ at 6.
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  at = data_ + pos_;
  pos_ += n;
  return true;
}

bool BodyReader::getU32(uint32_t& v) {
  const uint8_t* at;
  if (!take(4, at)) return false;
  v = loadU32(at);
  return true;
}

bool BodyReader::getI32(int32_t& v) {
  uint32_t u;
  if (!getU32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool BodyReader::getU64(uint64_t& v) {
  const uint8_t* at;
  if (!take(8, at)) return false;
  v = loadU64(at);
  return true;
}

bool BodyReader::getStringView(std::string_view& text) {
  uint32_t length;
  const uint8_t* at;
  if (!getU32(length) || !take(length, at)) return false;
  text = std::string_view(reinterpret_cast<const char*>(at), length);
  return true;
}

bool BodyReader::getString(std::string& text) {
  std::string_view view;
  if (!getStringView(view)) return false;
  text.assign(view);
  return true;
}

bool BodyReader::getValueView(ValueView& view) {
  int32_t type;
  uint64_t size;
  if (!getI32(type) || !getU64(size)) return false;
  if (type < 0 || type >= kVariantTypeCount) return ok_ = false;
  view.type = static_cast<VariantType>(type);
  if (!isHeapType(view.type) && size > 8) return ok_ = false;
  // Compared in 64 bits, before the cast to size_t below could shorten a huge count.
  if (size > remaining()) return ok_ = false;
  const uint8_t* at = nullptr;
  if (!take(static_cast<size_t>(size), at)) return false;
  // Text ends with its NUL; a Variant would put one over the last character.
  const bool text = view.type == VariantType::String || view.type == VariantType::ArString;
  if (text && size > 0 && at[size - 1] != '\0') return ok_ = false;
  view.data = at;
  view.size = size;
  return true;
}

OvResult toVariant(const ValueView& view, Variant& value) {
  // For an empty value view.data may sit one past the end of the body, so null is passed instead.
  return value.setFromBytes(view.type, view.size > 0 ? view.data : nullptr, view.size);
}

OvResult BodyReader::getValue(Variant& value) {
  ValueView view;
  if (!getValueView(view)) {
    value.clear();
    return OV_COMM_PROTOCOL_ERROR;
  }
  return toVariant(view, value);
}

}  // namespace orvane::protocol
