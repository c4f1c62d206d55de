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
  // always taken (within sendQueueBytesTotalLimit), so the largest answer
  // still goes through.
  size_t sendQueueBytesLimit = 128u * 1024u * 1024u;
  // Bytes queued for sending to all connections together: past it an answer
  // is replaced by its bodiless code as above, whichever queue it goes to
  // (an empty one too), so that many peers that do not read cannot add up.
  size_t sendQueueBytesTotalLimit = 512u * 1024u * 1024u;
  // While more than this waits to be sent to a client, the broker reads no
  // further requests from it: a client that does not take its answers waits,
  // and nobody else pays. Providers are never paused (their answers are what
  // drains the queues).
  size_t readPauseBytes = 4u * 1024u * 1024u;
  // Largest frame body a peer may send before its hello is accepted: a
  // hello with credentials takes a few hundred bytes, and a peer that has
  // not logged in must not make the broker hold more. A larger frame drops
  // the connection before anything is read into it.
  size_t helloFrameLimit = 4096;
  // A connection that has not said hello within this is dropped, so that
  // silent connections cannot pile up.
  uint32_t helloTimeoutMs = 10000;
  // A connection that sends part of a frame and then nothing for this long is
  // dropped, with what it had sent so far.
  uint32_t frameStallTimeoutMs = 10000;
  // Quiet unless the owner sets a level and a sink.
  BrokerLog log;

  // TCP connections that have not logged in (their TLS handshake or login
  // still to come): in all, and from one address. A new one beyond either
  // drops the oldest such connection (of its address, for the second) to
  // make room; see connection_admission.h.
  size_t maxPendingTcpConnections = 256;
  size_t maxPendingTcpConnectionsPerAddress = 32;
  // Descriptors a new TCP connection must leave free (of RLIMIT_NOFILE),
  // so that local peers can always connect.
  size_t tcpDescriptorReserve = 128;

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
  // Who may do what (security/rules_file.h). Empty: <ipc dir>/rules.
  std::string rulesFile;
  // Threads that run the TLS handshakes' key exchanges and signatures (0: a
  // quarter of the cores, 1 to 4), so that a flood of handshakes does not
  // hold up the event loop that serves local peers.
  unsigned handshakeThreads = 0;
  // Threads that check passwords (0: half the cores, 1 to 4). Each check
  // holds 32 MiB while it runs.
  unsigned loginThreads = 0;
  // Logins waiting for a check, in all and per source network (an IPv4 /24,
  // an IPv6 /64). A login beyond either is answered OV_TOO_MANY_OPERATIONS
  // at once; its connection closes.
  size_t loginQueueLimit = 1024;
  size_t loginQueuePerSource = 64;

  // What one client may make the subscription engine hold or do.
  SubscriptionLimits subscriptionLimits;
};

}  // namespace orvane::broker
