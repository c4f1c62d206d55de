// Hands one node request to the node that serves it: the one place that
// turns an operation code into the IProviderNode call, for the broker's
// local nodes and its samples, a provider's frames and samples, and the
// direct calls of an in-process channel alike.
//
// Threading: the caller's; the node answers through `respond`, inside the
// call or later, from any thread.
#pragma once

#include <string>

#include "middleware/i_provider_node.h"
#include "protocol/operation.h"

namespace orvane::protocol {

// Calls the IProviderNode method of `op` (Create ... Metadata); a node that
// throws answers OV_FAILED, an operation that is none of these
// OV_UNSUPPORTED. Always true (the shape of InProcessCalls' handler).
bool callNodeOperation(IProviderNode& node, Operation op, const std::string& address, const Variant* value,
                       const ResponseCallback& respond);

}  // namespace orvane::protocol
