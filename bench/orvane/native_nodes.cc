/*
 * Answers node requests by calling the callback before the handler returns. The base class refuses
 * everything but reads with OV_UNSUPPORTED, and the derived nodes supply onRead, either from one
 * stored value or from the number at the end of the address.
 */
#include "orvane/native_nodes.h"

#include <charconv>

namespace bench::orvane_bench {

using orvane::ResponseCallback;
using orvane::Variant;

void ReadOnlyNode::onCreate(const std::string&, const Variant*, const ResponseCallback& callback) {
  callback(OV_UNSUPPORTED, nullptr);
}
void ReadOnlyNode::onRemove(const std::string&, const ResponseCallback& callback) { callback(OV_UNSUPPORTED, nullptr); }
void ReadOnlyNode::onBrowse(const std::string&, const ResponseCallback& callback) { callback(OV_UNSUPPORTED, nullptr); }
void ReadOnlyNode::onWrite(const std::string&, const Variant*, const ResponseCallback& callback) {
  callback(OV_UNSUPPORTED, nullptr);
}
void ReadOnlyNode::onMetadata(const std::string&, const ResponseCallback& callback) {
  callback(OV_UNSUPPORTED, nullptr);
}

void FixedValueNode::onRead(const std::string&, const Variant*, const ResponseCallback& callback) {
  callback(OV_OK, &value_);
}

void IndexedSubtreeNode::onRead(const std::string& address, const Variant*, const ResponseCallback& callback) {
  const long index = indexOfAddress(address, prefix_);
  if (index < 0) {
    callback(OV_INVALID_ADDRESS, nullptr);
    return;
  }
  // Lives only until onRead returns, so the pointer given to the callback is not valid after that.
  Variant value;
  value.setInt32(static_cast<int32_t>(index));
  callback(OV_OK, &value);
}

// With prefix "bench/bulk/", "bench/bulk/42" gives 42, while "bench/bulk/" and "bench/bulk/4x"
// give -1.
long indexOfAddress(const std::string& address, const std::string& prefix) {
  if (address.size() <= prefix.size() || address.compare(0, prefix.size(), prefix) != 0) return -1;
  long index = 0;
  const char* first = address.data() + prefix.size();
  const char* last = address.data() + address.size();
  const auto [end, error] = std::from_chars(first, last, index);
  // from_chars accepts a minus sign, hence the check for negatives. The upper bound keeps the cast
  // to int32_t in onRead lossless.
  if (error != std::errc() || end != last || index < 0 || index > INT32_MAX) return -1;
  return index;
}

}  // namespace bench::orvane_bench
