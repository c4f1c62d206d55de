// "orvane-bridge last": a site's last values from its bucket, one JSON line
// per address, for a centre that follows a site while it is offline. A
// value is marked stale, with OV_RESOURCE_UNAVAILABLE in place of its own
// code, unless the site answers now.
#pragma once

#include "bridge/bridge_options.h"
#include "bridge/nats_link.h"

namespace orvane::bridge {

// The exit status: 0 when every address had a value.
int printLastValues(NatsLink& link, const BridgeOptions& options);

}  // namespace orvane::bridge
