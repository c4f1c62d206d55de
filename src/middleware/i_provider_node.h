// A node served by a provider. The middleware calls the operations on the
// provider's middleware thread; each request must be answered exactly once
// through its ResponseCallback, at once or later and from any thread.
#pragma once

#include <functional>
#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

// Answers one request. `data` may be null (no data); the middleware copies
// what it keeps before the call returns. Safe to call from any thread; calls
// after the first are ignored.
using ResponseCallback = std::function<void(OvResult result, const Variant* data)>;

class IProviderNode {
 public:
  virtual ~IProviderNode() = default;
  // `data` is null when the request carries none.
  virtual void onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) = 0;
  virtual void onRemove(const std::string& address, const ResponseCallback& callback) = 0;
  virtual void onBrowse(const std::string& address, const ResponseCallback& callback) = 0;
  virtual void onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) = 0;
  virtual void onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) = 0;
  virtual void onMetadata(const std::string& address, const ResponseCallback& callback) = 0;
};

}  // namespace orvane
