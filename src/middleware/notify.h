// Subscription notifications as the middleware hands them to a client.
#pragma once

#include <functional>
#include <vector>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

struct NotifyItem {
  Variant data;
  Variant info;  // "flatbuffers" NotifyInfo table: address, timestamp, kind, sequence number
};

// Called on a middleware thread, possibly on several at once, for as long as
// the subscription exists; the list is only valid during the call.
using NotifyCallback = std::function<void(OvResult result, const std::vector<NotifyItem>& items)>;

}  // namespace orvane
