// What the broker counted instead of failing: rejected input, refused
// peers, dropped events. Readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane::broker {

struct BrokerCounters {
  std::atomic<uint64_t> connectionsAccepted{0};
  std::atomic<uint64_t> peersRefused{0};     // failed the credential check
  std::atomic<uint64_t> malformedFrames{0};  // bad header, bad body or frame out of place
  std::atomic<uint64_t> requestsForwarded{0};
  std::atomic<uint64_t> requestsTimedOut{0};
  std::atomic<uint64_t> requestsRefusedQueueFull{0};
  std::atomic<uint64_t> answersUndeliverable{0};  // the client was gone or its queue full
  std::atomic<uint64_t> answersReplaced{0};       // sent as a bare code: too large for the queue or a frame
  std::atomic<uint64_t> streamsStalled{0};        // dropped with a frame left unfinished
  std::atomic<uint64_t> eventsDropped{0};         // published events: no subscription engine yet
};

}  // namespace orvane::broker
