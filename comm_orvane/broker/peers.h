// The broker's connected peers and what is sent to them: answers (bounded
// by the frame limit and the peer's queue) and frames nobody asked for.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/out_frame.h"
#include "broker/pending_requests.h"
#include "middleware/ov_result.h"
#include "protocol/frame_header.h"
#include "transport/in_process_calls.h"

namespace orvane::broker {

class BrokerConnection;

struct Peer {
  std::shared_ptr<BrokerConnection> connection;
  uint64_t instance = 0;
  // Silence: a peer announces in its heartbeats how long it may stay
  // silent (its own idle limit); one silent for longer while it waits for
  // no answer of ours is stopped or hung, and is dropped.
  Clock::time_point lastHeard;
  uint32_t silenceLimitMs = 0;                       // 0: never announced, never dropped for silence
  uint32_t answersOwed = 0;                          // its node and bulk requests not yet answered
  std::shared_ptr<transport::InProcessCalls> calls;  // set for a channel of this process
};

class Peers {
 public:
  using Table = std::unordered_map<uint64_t, Peer>;

  Peers(const BrokerOptions& options, BrokerCounters& counters) : options_(options), counters_(counters) {}
  Peers(const Peers&) = delete;
  Peers& operator=(const Peers&) = delete;

  Peer* find(uint64_t id);
  const Peer* find(uint64_t id) const;
  // The peer of `id`, an empty one when it is not (or no longer) known.
  Peer& entry(uint64_t id) { return peers_[id]; }
  Table& all() { return peers_; }
  // Removes the peer; the node keeps its connection alive while held.
  Table::node_type extract(uint64_t id) { return peers_.extract(id); }
  // Closes the peer's connection (a stale one, replaced by a new one).
  void drop(uint64_t id);

  void answer(uint64_t connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  void answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  // Counts, logs and answers a frame that cannot be read.
  void refuseFrame(BrokerConnection& connection, const protocol::FrameHeader& header);
  // A frame nobody asked for; false when the peer is gone or cannot take it.
  bool sendUnasked(uint64_t connection, OutFrame&& frame);
  size_t queuedTo(uint64_t connection) const;

 private:
  const BrokerOptions& options_;
  BrokerCounters& counters_;
  Table peers_;
};

}  // namespace orvane::broker
