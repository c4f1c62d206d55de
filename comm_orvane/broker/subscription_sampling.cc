// The engine's sampling: one Sample request per provider per tick for the
// nodes that are due, and the answers offered to the items that watch them.
#include "broker/subscription_engine.h"
#include "broker/value_encoding.h"
#include "protocol/body_writer.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using protocol::ValueView;
using Ms = std::chrono::milliseconds;

namespace {

// `now` plus a sampling interval, which a client may make as long as it
// likes: beyond what the clock holds it is never. (The sum overflowed, and
// the node came due again on every tick.)
Clock::time_point afterInterval(Clock::time_point now, uint64_t ms) {
  // The room is cut down to whole milliseconds, so any interval below it can be added without
  // passing the clock's end. An interval equal to the room already counts as never.
  const auto room = std::chrono::duration_cast<Ms>(Clock::time_point::max() - now).count();
  if (ms >= static_cast<uint64_t>(room)) return Clock::time_point::max();
  return now + Ms(static_cast<Ms::rep>(ms));
}

}  // namespace

// ---- sampling -------------------------------------------------------------

void SubscriptionEngine::requestTick() {
  const Clock::time_point now = Clock::now();
  // tickAt_ holds the moment the single timer is armed for, or the maximum when no tick is
  // pending. A tick that is already due is left alone. Otherwise, setting a new expiry cancels the
  // pending wait, whose handler then returns on its error and leaves tickAt_ to the new wait.
  if (tickAt_ <= now) return;
  tickAt_ = now;
  tickTimer_.expires_at(now);
  tickTimer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    tickAt_ = Clock::time_point::max();
    tick();
  });
}

void SubscriptionEngine::armTick() {
  // Nodes in flight are left out because the deadline of their sample stands for them. An earlier
  // tick that is already armed stays: with one at 50 ms and the next need at 80 ms nothing
  // changes, as tick() calls this again when it ends.
  Clock::time_point next = Clock::time_point::max();
  for (const auto& entry : nodes_) {
    const Node& node = *entry.second;
    if (!node.inFlight) next = std::min(next, node.nextDue);
  }
  for (const auto& sample : samples_) next = std::min(next, sample.second.deadline);
  if (next == Clock::time_point::max() || next >= tickAt_) return;
  tickAt_ = next;
  tickTimer_.expires_at(next);
  tickTimer_.async_wait([this](const std::error_code& error) {
    if (error) return;
    tickAt_ = Clock::time_point::max();
    tick();
  });
}

// Ends a pending request without an answer: its nodes become free for sampling again and their
// items are offered `status` with no value. An id that is no longer pending is ignored.
void SubscriptionEngine::failSample(uint64_t requestId, OvResult status) {
  auto it = samples_.find(requestId);
  if (it == samples_.end()) return;
  const std::vector<uint8_t> none = encodeNoValue();
  const uint64_t now = broker::currentTimestamp();
  for (const std::string& address : it->second.addresses) {
    auto node = nodes_.find(address);
    if (node == nodes_.end()) continue;
    node->second->inFlight = false;
    offer(*node->second, status, none, now);
  }
  samples_.erase(it);
}

void SubscriptionEngine::tick() {
  const Clock::time_point now = Clock::now();
  // The ids are collected first because failSample() erases from samples_, which would invalidate
  // the iterator of a loop over it.
  std::vector<uint64_t> expired;
  for (const auto& sample : samples_) {
    if (sample.second.deadline <= now) expired.push_back(sample.first);
  }
  for (uint64_t id : expired) failSample(id, OV_TIMEOUT);

  // What one provider connection is asked in this tick.
  struct Batch {
    std::vector<std::string> addresses;
    uint32_t timeoutMs = 0;
  };
  std::unordered_map<uint64_t, Batch> batches;
  const std::vector<uint8_t> none = encodeNoValue();
  const uint64_t stamp = broker::currentTimestamp();
  for (auto& entry : nodes_) {
    Node& node = *entry.second;
    // needsRead overrides the schedule, but not a request in flight, so a node is in at most one
    // pending sample.
    if (node.inFlight || (!node.needsRead && node.nextDue > now)) continue;
    // The interval counts from this tick, not from the answer: at 1000 ms with an interval of 250
    // ms the node is due again at 1250 ms, however long the provider takes.
    node.nextDue = afterInterval(now, node.intervalMs);
    const broker::Registration* owner = host_.resolve(node.address);
    if (owner == nullptr || owner->isType) {
      node.provider = 0;
      node.needsRead = false;
      offer(node, node.unserved, none, stamp);
      continue;
    }
    // Once an address has resolved, a later loss of its owner is offered as an invalid address.
    node.unserved = OV_INVALID_ADDRESS;
    // Another connection now owns the address, so the last value may not hold there; a read is
    // forced even if the new owner reports changes.
    if (owner->connection != node.provider) {
      node.provider = owner->connection;
      node.needsRead = true;
    }
    // A provider that reports changes is read once for a starting value. When the node next comes
    // due it is parked here, until needsRead is set or nextDue is moved back.
    if (owner->reportsChanges && !node.needsRead) {
      node.nextDue = Clock::time_point::max();
      continue;
    }
    node.needsRead = false;
    node.inFlight = true;
    Batch& batch = batches[owner->connection];
    batch.addresses.push_back(node.address);
    // The smallest nonzero item timeout can only shorten the provider's: with a default of 5000 ms
    // and items of 0 and 800 ms the node gets 800 ms.
    uint32_t timeout = owner->timeoutMs != 0 ? owner->timeoutMs : defaultTimeoutMs_;
    for (const Item* item : node.items) {
      if (item->subscription->rules.sampleTimeoutMs != 0) {
        timeout = std::min(timeout, item->subscription->rules.sampleTimeoutMs);
      }
    }
    // One request has one deadline, so the most patient node decides: nodes of 800 and 2000 ms
    // wait 2000 ms together.
    batch.timeoutMs = std::max(batch.timeoutMs, timeout);
  }
  for (auto& entry : batches) {
    Batch& batch = entry.second;
    std::vector<uint8_t> body;
    BodyWriter writer(body);
    writer.putU32(static_cast<uint32_t>(batch.addresses.size()));
    for (const std::string& address : batch.addresses) writer.putString(address);
    const uint64_t id = nextSampleId_++;
    FrameHeader header;
    header.operation = Operation::Sample;
    header.requestId = id;
    if (!host_.sendTo(entry.first, broker::makeFrame(header, std::move(body)))) {
      // The provider's queue is full: try again at the next tick.
      for (const std::string& address : batch.addresses) {
        auto node = nodes_.find(address);
        if (node != nodes_.end()) node->second->inFlight = false;
      }
      continue;
    }
    increment(counters_.samplesSent);
    // The addresses are moved only after a successful send, since the refused path above still
    // needs them. Their order is kept, because the answer is matched to it by position.
    samples_.emplace(id, PendingSample{entry.first, std::move(batch.addresses), now + Ms(batch.timeoutMs)});
  }
  armTick();
}

// Matches an answer to its pending request and offers the results in the order of the addresses
// asked.
void SubscriptionEngine::onSampleAnswer(uint64_t provider, uint64_t requestId, BodyReader& body) {
  auto it = samples_.find(requestId);
  if (it == samples_.end() || it->second.provider != provider) return;  // late, or not asked of this one
  PendingSample sample = std::move(it->second);
  samples_.erase(it);
  uint32_t count = 0;
  // With a different count no result can be assigned to an address, so every node of the request
  // gets the protocol error.
  const bool counted = body.getU32(count) && count == sample.addresses.size();
  const uint64_t stamp = broker::currentTimestamp();
  const std::vector<uint8_t> none = encodeNoValue();
  for (size_t i = 0; i < sample.addresses.size(); ++i) {
    auto node = nodes_.find(sample.addresses[i]);
    int32_t code = 0;
    ValueView value;
    // The entry is read before the check for a vanished node. If the second of three nodes is
    // gone, its result must still be consumed, or the third node would receive it.
    const bool read = counted && body.getI32(code) && body.getValueView(value);
    if (node == nodes_.end()) continue;
    node->second->inFlight = false;
    if (!read) {
      offer(*node->second, OV_COMM_PROTOCOL_ERROR, none, stamp);
      continue;
    }
    offer(*node->second, code, ovIsBad(code) ? none : encodeValue(value), stamp);
  }
  // The nodes just released count again for the next tick.
  armTick();
}

}  // namespace orvane::broker
