// Settings of a broker, chosen by its owner: orvane-broker takes them from
// its command line; every broker, the embedded one of an OrvaneSystem
// included, also reads <ipc dir>/broker.conf (broker_settings_file.h) for
// those its owner left unset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "broker/broker_log.h"
#include "broker/subscription_limits.h"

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
  // Bytes queued for sending per connection (frames with their bodies). An
  // answer that would go beyond is replaced by a bodiless OV_TOO_MANY_OPERATIONS
  // and a request is refused with that code; a frame into an empty queue is
  // always taken, so the largest answer still goes through.
  size_t sendQueueBytesLimit = 128u * 1024u * 1024u;
  // While more than this waits to be sent to a client, the broker reads no
  // further requests from it: a client that does not take its answers waits,
  // and nobody else pays. Providers are never paused (their answers are what
  // drains the queues).
  size_t readPauseBytes = 4u * 1024u * 1024u;
  // A connection that has not said hello within this is dropped, so that
  // silent connections cannot pile up.
  uint32_t helloTimeoutMs = 10000;
  // A connection that sends part of a frame and then nothing for this long is
  // dropped, with what it had sent so far.
  uint32_t frameStallTimeoutMs = 10000;
  // Quiet unless the owner sets a level and a sink.
  BrokerLog log;

  // TCP is off while this is empty: "HOST:PORT" to listen on (port 0 for
  // an ephemeral port). Every TCP connection speaks TLS 1.3 and logs in.
  std::string tcpListen;
  // The broker's certificate and key (PEM). When both files are missing
  // they are generated, self-signed, on the first start. Empty:
  // <ipc dir>/broker.crt and <ipc dir>/broker.key.
  std::string certificateFile;
  std::string keyFile;
  // The users allowed to log in over TCP (security/users_file.h). Empty:
  // <ipc dir>/users.
  std::string usersFile;

  // What one client may make the subscription engine hold or do.
  SubscriptionLimits subscriptionLimits;
};

}  // namespace orvane::broker
