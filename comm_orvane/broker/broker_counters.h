// What the broker counted instead of failing (rejected input, refused
// peers, refused events, discarded changes) and what its subscription
// engine did. Readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane::broker {

struct BrokerCounters {
  std::atomic<uint64_t> connectionsAccepted{0};     // over the socket, TCP and in-process alike
  std::atomic<uint64_t> inProcessPeersAccepted{0};  // clients and providers of this process, without a socket
  std::atomic<uint64_t> peersRefused{0};            // failed the credential check
  std::atomic<uint64_t> handshakesFailed{0};        // TCP peers that did not complete a TLS 1.3 handshake
  std::atomic<uint64_t> loginsRefused{0};           // TCP peers whose user name or password was wrong
  std::atomic<uint64_t> pendingTcpDropped{0};       // dropped or refused before their login (connection_admission.h)
  std::atomic<uint64_t> loginsShed{0};         // TCP logins not checked: too many waiting, in all or from their network
  std::atomic<uint64_t> malformedFrames{0};    // bad header, bad body or frame out of place
  std::atomic<uint64_t> requestsForwarded{0};  // to provider connections
  std::atomic<uint64_t> localNodeCalls{0};     // to nodes attached to the broker (attachNode)
  std::atomic<uint64_t> inProcessProviderCalls{0};  // to nodes of providers on a channel, called directly
  std::atomic<uint64_t> requestsTimedOut{0};
  std::atomic<uint64_t> requestsRefusedQueueFull{0};
  std::atomic<uint64_t> answersUndeliverable{0};  // the client was gone or its queue full
  std::atomic<uint64_t> silentPeersDropped{0};    // silent beyond the idle limit their heartbeats announced
  std::atomic<uint64_t> answersReplaced{0};       // sent as a bare code: too large for the queue or a frame
  std::atomic<uint64_t> streamsStalled{0};        // dropped with a frame left unfinished
  std::atomic<uint64_t> eventsDropped{0};  // events whose info is no EventInfo, or names a node of another provider
  std::atomic<uint64_t> samplesSent{0};    // Sample requests, one per provider per sampling tick
  std::atomic<uint64_t> notificationsSent{0};
  std::atomic<uint64_t> accessRefused{0};     // requests, bulk entries and registrations the rules refused
  std::atomic<uint64_t> changesDiscarded{0};  // by a full queue; each is counted in its node's next notification
  // Not a total: the bytes waiting in the send queues of all connections now.
  std::atomic<uint64_t> bytesQueuedForPeers{0};
};

// Counts `n` more: the counters are totals for readers on other threads,
// with no order to keep against anything else.
inline void increment(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace orvane::broker
