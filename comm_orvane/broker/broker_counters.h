// What the broker counted instead of failing: rejected input, refused
// peers, dropped events. Readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane::broker {

struct BrokerCounters {
  std::atomic<uint64_t> connectionsAccepted{0};
  std::atomic<uint64_t> peersRefused{0};       // failed the credential check
  std::atomic<uint64_t> malformedFrames{0};    // bad header, bad body or frame out of place
  std::atomic<uint64_t> requestsForwarded{0};  // to provider connections
  std::atomic<uint64_t> localNodeCalls{0};     // to nodes of the broker's own process
  std::atomic<uint64_t> requestsTimedOut{0};
  std::atomic<uint64_t> requestsRefusedQueueFull{0};
  std::atomic<uint64_t> answersUndeliverable{0};  // the client was gone or its queue full
  std::atomic<uint64_t> eventsDropped{0};         // published events: no subscription engine yet
};

}  // namespace orvane::broker
