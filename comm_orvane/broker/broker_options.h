// Settings of a broker, chosen by its owner (the embedded broker of an
// OrvaneSystem uses the defaults; orvane-broker takes them from its
// command line).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "broker/broker_log.h"

namespace orvane::broker {

struct BrokerOptions {
  // IPC directory; empty for the per-user default (see ipc_endpoint.h).
  std::string ipcPath;
  // Users besides the broker's own that may connect (SO_PEERCRED check).
  std::vector<uid_t> allowedUids;
  // Timeout of a forwarded request when its node set none.
  uint32_t defaultNodeTimeoutMs = 10000;
  // Frames queued for sending per connection; a request that would go
  // beyond is answered OV_TOO_MANY_OPERATIONS instead of being queued.
  size_t sendQueueLimit = 1000000;
  // A connection that has not said hello within this is dropped, so that
  // silent connections cannot pile up.
  uint32_t helloTimeoutMs = 10000;
  // Quiet unless the owner sets a level and a sink.
  BrokerLog log;
};

}  // namespace orvane::broker
