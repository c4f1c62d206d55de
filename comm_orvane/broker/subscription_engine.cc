/*
 * Keeps the clients' subscriptions and turns node values into queued changes for them. Commands
 * create and edit subscriptions; each subscribed address is an Item that links its subscription to
 * a Node shared by all subscriptions to that address. A value or error offered to a node fans out
 * to its items, where access, the subscription's rules and the queue limits decide whether it is
 * queued, while events skip the queues and are sent at once. Per-client totals in clients_ mirror
 * what the subscriptions hold, so additions and removals must update both. Nodes live as long as
 * an item refers to them.
 */
#include "broker/subscription_engine.h"

#include <algorithm>
#include <asio/post.hpp>
#include <set>

#include "broker/value_encoding.h"
#include "protocol/body_writer.h"
#include "protocol/limits.h"
#include "schemas/event_info_generated.h"
#include "schemas/notify_info_generated.h"
#include "subscriptions/change_filter.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using protocol::ValueView;
using subscriptions::isChange;
using subscriptions::parseSubscriptionRules;
using subscriptions::SubscriptionRules;
using Ms = std::chrono::milliseconds;
namespace fb = orvane::schemas;

namespace {

constexpr uint8_t kDataChange = static_cast<uint8_t>(fb::NotifyKind::DataChange);
constexpr uint8_t kEvent = static_cast<uint8_t>(fb::NotifyKind::Event);
constexpr uint8_t kError = static_cast<uint8_t>(fb::NotifyKind::Error);

// What a change counts for in the byte limits: a fixed overhead plus its value and event info.
// pushChange() adds it and popOldest() subtracts it, so a change must keep its sizes while it is
// queued or the totals drift.
template <typename Change>
uint64_t costOf(const Change& change) {
  return kQueuedChangeOverhead + change.value.size() + change.eventInfo.size();
}

// Every entry of an address list takes at least its length field.
constexpr size_t kMinAddressBytes = 4;

bool readAddresses(BodyReader& body, std::vector<std::string>& out) {
  uint32_t count = 0;
  // Checked before the resize, so a false count cannot force a large allocation. With 40 bytes
  // left, at most 10 addresses are believed.
  if (!body.getU32(count) || count > body.remaining() / kMinAddressBytes) return false;
  out.resize(count);
  for (std::string& address : out) {
    if (!body.getString(address)) return false;
  }
  return body.atEnd();
}

}  // namespace

SubscriptionEngine::SubscriptionEngine(EngineHost& host, asio::io_context& context, BrokerCounters& counters,
                                       uint32_t defaultTimeoutMs, const SubscriptionLimits& limits)
    : host_(host),
      context_(context),
      defaultTimeoutMs_(defaultTimeoutMs),
      limits_(limits),
      tickTimer_(context),
      counters_(counters) {}

SubscriptionEngine::~SubscriptionEngine() = default;

// ---- commands -------------------------------------------------------------

OvResult SubscriptionEngine::command(uint64_t connection, Operation op, BodyReader& body) {
  std::string id;
  if (!body.getString(id)) return OV_COMM_PROTOCOL_ERROR;
  // Create goes its own way because its body holds properties and limits, not addresses, and
  // because the subscription must not exist yet.
  if (op == Operation::SubscriptionCreate) return create(connection, id, body);
  auto it = subscriptions_.find(SubscriptionKey(connection, id));
  if (op == Operation::SubscriptionDelete) {
    if (!body.atEnd()) return OV_COMM_PROTOCOL_ERROR;
    if (it == subscriptions_.end()) return OV_INVALID_VALUE;
    destroy(it);
    return OV_OK;
  }
  std::vector<std::string> addresses;
  if (!readAddresses(body, addresses)) return OV_COMM_PROTOCOL_ERROR;
  for (const std::string& address : addresses) {
    if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  }
  // Tested after the body is parsed, so a malformed command is reported as such even when it names
  // an unknown subscription.
  if (it == subscriptions_.end()) return OV_INVALID_VALUE;
  Subscription& subscription = *it->second;
  // The limit is checked for the whole command before anything changes, so a refused command
  // leaves the subscription as it was.
  const OvResult allowed = checkAddressLimit(subscription, op, addresses);
  if (ovIsBad(allowed)) return allowed;
  switch (op) {
    case Operation::SubscriptionAdd:
      for (const std::string& address : addresses) add(subscription, address);
      break;
    case Operation::SubscriptionRemove:
      for (const std::string& address : addresses) remove(subscription, address);
      break;
    case Operation::SubscriptionModify: {
      const std::set<std::string, std::less<>> wanted(addresses.begin(), addresses.end());
      // Collected first, because remove() erases from the very map this loop walks.
      std::vector<std::string> gone;
      for (const auto& item : subscription.items) {
        if (wanted.count(item.first) == 0) gone.push_back(item.first);
      }
      for (const std::string& address : gone) remove(subscription, address);
      // Addresses that stay are skipped by add(), so they keep their queued changes and last value
      // and are not announced again.
      for (const std::string& address : addresses) add(subscription, address);
      break;
    }
    default:
      return OV_COMM_PROTOCOL_ERROR;
  }
  return OV_OK;
}

// Works out how many addresses the client would hold over all its subscriptions. Say it holds 90,
// 40 of them in this subscription, and the limit is 100: a modify to 60 addresses gives 90 - 40 +
// 60 = 110 and is refused. Duplicates within the command count once. The client's entry is sure to
// exist, since it lives as long as the client has a subscription.
OvResult SubscriptionEngine::checkAddressLimit(const Subscription& subscription, Operation op,
                                               const std::vector<std::string>& addresses) const {
  if (op != Operation::SubscriptionAdd && op != Operation::SubscriptionModify) return OV_OK;
  const std::set<std::string, std::less<>> wanted(addresses.begin(), addresses.end());
  size_t after = clients_.at(subscription.connection).addresses;
  if (op == Operation::SubscriptionModify) {
    after = after - subscription.items.size() + wanted.size();
  } else {
    // An address the subscription already has adds nothing, matching add(), which ignores it.
    for (const std::string& address : wanted) after += subscription.items.count(address) == 0 ? 1 : 0;
  }
  return after > limits_.addressesPerClient ? OV_LIMIT_MAX : OV_OK;
}

OvResult SubscriptionEngine::create(uint64_t connection, const std::string& id, BodyReader& body) {
  ValueView properties;
  uint32_t sendLimit = 0, receiveLimit = 0;
  if (!body.getValueView(properties) || !body.getU32(sendLimit) || !body.getU32(receiveLimit) || !body.atEnd()) {
    return OV_COMM_PROTOCOL_ERROR;
  }
  if (properties.type != VariantType::Flatbuffers) return OV_TYPE_MISMATCH;
  auto subscription = std::make_unique<Subscription>();
  // A table is read where its fields are aligned: in a copy, not at its
  // place in the frame body.
  const std::vector<uint8_t> table(properties.data, properties.data + properties.size);
  const OvResult parsed = parseSubscriptionRules(table.data(), table.size(), subscription->rules);
  if (ovIsBad(parsed)) return parsed;
  SubscriptionRules& rules = subscription->rules;
  // A client may ask for slower sampling than the broker's minimum interval but not for faster; a
  // smaller interval is raised silently.
  rules.samplingIntervalMs = std::max(rules.samplingIntervalMs, limits_.minSamplingIntervalMs);
  // The identifier named in the command is the one the table carries.
  if (subscription->rules.id != id) return OV_INVALID_VALUE;
  const SubscriptionKey key(connection, id);
  // Asked before the limit, so a client at its limit that repeats an id learns that it exists.
  if (subscriptions_.count(key) != 0) return OV_ALREADY_EXISTS;
  auto client = clients_.find(connection);
  if (client != clients_.end() && client->second.subscriptions >= limits_.subscriptionsPerClient) return OV_LIMIT_MAX;
  subscription->connection = connection;
  // A limit of 0 would allow nothing through, so both are raised to at least 1.
  subscription->sendLimit = std::max<uint32_t>(sendLimit, 1);
  subscription->receiveLimit = std::max<uint32_t>(receiveLimit, 1);
  subscription->lastSentAt = Clock::now();
  subscription->timer = std::make_unique<asio::steady_timer>(context_);
  subscription->retry = std::make_unique<asio::steady_timer>(context_);
  subscription->serial = nextSerial_++;
  // The reference stays good after the move into the map: only the pointer moves, not the
  // subscription.
  Subscription& created = *subscription;
  subscriptions_.emplace(key, std::move(subscription));
  ++clients_[connection].subscriptions;
  armPublish(created);
  return OV_OK;
}

// The items are detached while the subscription still exists, because nodes hold raw pointers to
// them. The queued bytes are taken off the client's total in one step instead of change by change.
// The client's entry goes with its last subscription.
void SubscriptionEngine::destroy(std::map<SubscriptionKey, std::unique_ptr<Subscription>>::iterator it) {
  Subscription& subscription = *it->second;
  subscription.timer->cancel();
  subscription.retry->cancel();
  for (auto& item : subscription.items) detach(*item.second);
  auto client = clients_.find(subscription.connection);
  client->second.queuedBytes -= subscription.queuedBytes;
  client->second.addresses -= subscription.items.size();
  if (--client->second.subscriptions == 0) clients_.erase(client);
  subscriptions_.erase(it);
}

void SubscriptionEngine::add(Subscription& subscription, const std::string& address) {
  if (subscription.items.count(address) != 0) return;
  // The item's subscription must be set before refreshInterval() runs, which reads the rules
  // through it. Items and nodes are held by unique_ptr, so the raw pointers between them survive
  // growth of the maps.
  auto item = std::make_unique<Item>();
  item->subscription = &subscription;
  Node& node = nodeFor(address);
  item->node = &node;
  node.items.push_back(item.get());
  refreshInterval(node);
  // The first notification carries the current value: read it now.
  node.needsRead = true;
  subscription.items.emplace(address, std::move(item));
  ++clients_[subscription.connection].addresses;
  requestTick();
}

void SubscriptionEngine::remove(Subscription& subscription, const std::string& address) {
  auto it = subscription.items.find(address);
  if (it == subscription.items.end()) return;
  Item& item = *it->second;
  // The dirty list holds a raw pointer to the item, which must be gone before the item is freed.
  if (item.dirty) {
    subscription.dirty.erase(std::remove(subscription.dirty.begin(), subscription.dirty.end(), &item),
                             subscription.dirty.end());
  }
  while (!item.queue.empty()) popOldest(item);
  // The queue was emptied through popOldest() above, so the subscription's and the client's byte
  // totals no longer include this item.
  detach(item);
  subscription.items.erase(it);
  --clients_[subscription.connection].addresses;
}

SubscriptionEngine::Node& SubscriptionEngine::nodeFor(const std::string& address) {
  auto it = nodes_.find(address);
  if (it != nodes_.end()) return *it->second;
  auto node = std::make_unique<Node>();
  node->address = address;
  Node& created = *node;
  nodes_.emplace(address, std::move(node));
  return created;
}

// Removes the item from its node, and the node itself when that was the last one, so a reference
// to the node may dangle after this call. The cleared pointer makes a second call do nothing.
void SubscriptionEngine::detach(Item& item) {
  Node* node = item.node;
  if (node == nullptr) return;
  item.node = nullptr;
  node->items.erase(std::remove(node->items.begin(), node->items.end(), &item), node->items.end());
  if (node->items.empty()) {
    nodes_.erase(node->address);
  } else {
    refreshInterval(*node);
  }
}

// A node shared by several subscriptions is read as often as the most eager one asks.
void SubscriptionEngine::refreshInterval(Node& node) {
  // Starts at the maximum so that the first item sets it. Intervals of 500 and 100 ms give 100;
  // when the faster item is detached, the node goes back to 500.
  uint64_t interval = UINT64_MAX;
  for (const Item* item : node.items) interval = std::min(interval, item->subscription->rules.samplingIntervalMs);
  node.intervalMs = interval;
}

// The connection may have been a client, a provider or both. Its own subscriptions go first, so
// they are not offered the errors that its loss causes for the others.
void SubscriptionEngine::onConnectionClosed(uint64_t connection) {
  // Keys sort by connection first, so one client's subscriptions lie next to each other. The next
  // iterator is taken before destroy() erases the current one.
  for (auto it = subscriptions_.lower_bound(SubscriptionKey(connection, std::string()));
       it != subscriptions_.end() && it->first.first == connection;) {
    auto next = std::next(it);
    destroy(it);
    it = next;
  }
  // A provider went away: its nodes fail now and are read again once
  // someone serves them.
  for (auto it = samples_.begin(); it != samples_.end();) {
    if (it->second.provider != connection) {
      ++it;
      continue;
    }
    for (const std::string& address : it->second.addresses) {
      // The node may be gone already if its last subscriber left while the sample was under way.
      auto node = nodes_.find(address);
      if (node != nodes_.end()) node->second->inFlight = false;
    }
    it = samples_.erase(it);
  }
  const std::vector<uint8_t> none = encodeNoValue();
  const uint64_t now = broker::currentTimestamp();
  for (auto& entry : nodes_) {
    Node& node = *entry.second;
    if (node.provider != connection) continue;
    // Cleared so that the node is no longer tied to the connection that ended; a later report from
    // a serving provider sets it again.
    node.provider = 0;
    node.needsRead = true;
    node.unserved = OV_COMMUNICATION_ERROR;
    offer(node, OV_COMMUNICATION_ERROR, none, now);
  }
  requestTick();
}

// ---- values ---------------------------------------------------------------

void SubscriptionEngine::offer(Node& node, OvResult status, const std::vector<uint8_t>& value, uint64_t timestamp) {
  for (Item* item : node.items) offer(*item, status, value, timestamp);
}

// The answer is cached per item and asked for again only when the access generation has moved, so
// the rules are not consulted for each value. The item must still be attached, since the address
// comes from its node.
bool SubscriptionEngine::watchable(Item& item) {
  const uint64_t generation = host_.accessGeneration();
  if (item.watchGeneration != generation) {
    item.watchGeneration = generation;
    item.watchable = host_.mayWatch(item.subscription->connection, item.node->address);
  }
  return item.watchable;
}

void SubscriptionEngine::onAccessChanged() {
  // A fresh read sends each node's value through offer() again, where watchable() sees the new
  // generation. Newly forbidden items then get OV_PERMISSION_DENIED and newly allowed ones a
  // value, even if the node itself never changes.
  for (auto& entry : nodes_) entry.second->needsRead = true;
  if (!nodes_.empty()) requestTick();
}

void SubscriptionEngine::offer(Item& item, OvResult status, const std::vector<uint8_t>& value, uint64_t timestamp) {
  if (status != OV_PERMISSION_DENIED && !watchable(item)) {
    // Neither the value nor the node's own error: only that it is not the client's to see.
    return offer(item, OV_PERMISSION_DENIED, encodeNoValue(), timestamp);
  }
  const SubscriptionRules& rules = item.subscription->rules;
  if (ovIsBad(status)) {
    const Clock::time_point now = Clock::now();
    // Only the same error in a row counts as repeated; a different one is reported at once. With
    // an error interval of 1000 ms, the same error at 0, 400 and 1000 ms is queued at 0 and 1000.
    // With an interval of 0 it is queued once, until the status changes.
    const bool repeated = item.hasLast && item.lastStatus == status;
    // Recorded before the rules are asked, so even a subscription that does not report errors
    // knows the node had failed and gets the next good value.
    item.hasLast = true;
    item.lastStatus = status;
    if (!rules.reportErrors) return;
    if (repeated && (rules.errorIntervalMs == 0 || now - item.lastErrorAt < Ms(rules.errorIntervalMs))) return;
    item.lastErrorAt = now;
    Change change;
    change.status = status;
    change.kind = kError;
    change.timestamp = timestamp;
    change.value = encodeNoValue();
    enqueue(item, std::move(change));
    return;
  }
  const bool first = !item.hasLast;
  const bool recovered = item.hasLast && ovIsBad(item.lastStatus);
  // A value after an error is queued even if it equals the last one, since the client has to learn
  // that the node is good again. Otherwise the change filter decides.
  if (!first && !recovered && !isChange(rules, item.lastValue, value)) return;
  item.hasLast = true;
  item.lastStatus = status;
  // Applies only when nothing at all came before. If an error came first, the first good value
  // counts as a recovery and is queued even without initialValue.
  if (first && !rules.initialValue) {
    item.lastValue = value;  // the baseline later changes are measured against
    return;
  }
  Change change;
  change.status = status;
  change.kind = kDataChange;
  change.timestamp = timestamp;
  change.value = value;
  // What a full queue refused was never sent: the last value sent stays the reference.
  if (enqueue(item, std::move(change))) item.lastValue = value;
}

uint64_t SubscriptionEngine::queuedBytesOf(uint64_t connection) const {
  auto it = clients_.find(connection);
  return it != clients_.end() ? it->second.queuedBytes : 0;
}

// Both limits must hold with the new change included. At a subscription limit of 1000 bytes, 700
// queued and a cost of 400 do not fit, however little the client's other subscriptions hold.
bool SubscriptionEngine::fitsBytes(const Subscription& subscription, uint64_t cost) const {
  const uint64_t client = queuedBytesOf(subscription.connection);
  if (client == 0) return true;  // the largest value still goes through
  return subscription.queuedBytes + cost <= limits_.subscriptionQueueBytes && client + cost <= limits_.clientQueueBytes;
}

// Together with popOldest() the place where a queue and its three totals move in step; a queue
// changed elsewhere would leave the limits working with wrong numbers.
void SubscriptionEngine::pushChange(Item& item, Change&& change) {
  Subscription& subscription = *item.subscription;
  const uint64_t cost = costOf(change);
  item.queue.push_back(std::move(change));
  ++subscription.queued;
  subscription.queuedBytes += cost;
  clients_[subscription.connection].queuedBytes += cost;
}

SubscriptionEngine::Change SubscriptionEngine::popOldest(Item& item) {
  Subscription& subscription = *item.subscription;
  Change change = std::move(item.queue.front());
  item.queue.pop_front();
  // Reckoned from the change after it was moved out, which has the same sizes it was pushed with.
  const uint64_t cost = costOf(change);
  --subscription.queued;
  subscription.queuedBytes -= cost;
  clients_[subscription.connection].queuedBytes -= cost;
  return change;
}

// Queues a change or reports false when it was given up. Without discardOldest a full queue
// refuses the new change; with it, older ones of the same item go first. Each change lost, old or
// new, counts in the item's own number and in the broker's counter.
bool SubscriptionEngine::enqueue(Item& item, Change&& change) {
  Subscription& subscription = *item.subscription;
  const SubscriptionRules& rules = subscription.rules;
  // The client's receive limit caps every node's queue, so that a discard
  // always leaves a queued change behind to carry its count.
  const size_t entries = std::min<uint32_t>(rules.queueSize, subscription.receiveLimit);
  const uint64_t cost = costOf(change);
  if (item.queue.size() >= entries || !fitsBytes(subscription, cost)) {
    const auto discard = [this, &item] {
      ++item.discarded;
      increment(counters_.changesDiscarded);
    };
    if (!rules.discardOldest || item.queue.empty()) {
      discard();
      return false;
    }
    // Older changes of this node make room; the other nodes keep theirs.
    do {
      // At least one goes, which is enough when the entry count was the trouble: with 3 entries
      // allowed and 3 queued, one leaves and the new one makes 3 again. More go only while the
      // bytes do not fit.
      popOldest(item);
      discard();
    } while (!item.queue.empty() && !fitsBytes(subscription, cost));
    // Still too large beside the other nodes' changes: this one goes too.
    if (!fitsBytes(subscription, cost)) {
      discard();
      return false;
    }
  }
  pushChange(item, std::move(change));
  // The flag keeps the item in the dirty list once, however many changes it has queued.
  if (!item.dirty) {
    item.dirty = true;
    subscription.dirty.push_back(&item);
  }
  // Without a publish interval there is no batch to wait for, so publishing is asked for as soon
  // as a change is queued.
  if (rules.publishIntervalMs == 0) publishSoon(subscription, false);
  return true;
}

void SubscriptionEngine::onChangeReport(uint64_t provider, std::string_view address, OvResult status,
                                        const ValueView& value) {
  auto it = nodes_.find(std::string(address));
  if (it == nodes_.end()) return;  // nobody subscribed
  const broker::Registration* owner = host_.resolve(address);
  if (owner == nullptr || owner->connection != provider) return;  // only the serving provider speaks for a node
  Node& node = *it->second;
  // Remembered so that onConnectionClosed() can find the nodes to fail when this provider goes.
  node.provider = provider;
  offer(node, status, ovIsBad(status) ? encodeNoValue() : encodeValue(value), broker::currentTimestamp());
}

void SubscriptionEngine::onNodeWritten(std::string_view address) {
  auto it = nodes_.find(std::string(address));
  if (it == nodes_.end()) return;
  // Its provider reports the change itself; a read would only repeat it.
  const broker::Registration* owner = host_.resolve(address);
  // A node with no owner is still marked for reading; only one whose provider reports its changes
  // is left out.
  if (owner != nullptr && owner->reportsChanges) return;
  it->second->needsRead = true;
  requestTick();
}

// False means that the event was not acceptable: wrong type, failed verification or a sender that
// does not serve the address. An event nobody subscribed to is still accepted.
bool SubscriptionEngine::onEvent(uint64_t provider, const ValueView& data, const ValueView& info) {
  if (info.type != VariantType::Flatbuffers || info.size >= 0x7FFFFFFFULL) return false;
  // Verified and read in an aligned copy, as the properties are.
  const std::vector<uint8_t> table(info.data, info.data + info.size);
  flatbuffers::Verifier verifier(table.data(), table.size());
  if (!fb::VerifyEventInfoBuffer(verifier)) return false;
  const fb::EventInfo* event = fb::GetEventInfo(table.data());
  const std::string address = event->address()->str();
  const broker::Registration* owner = host_.resolve(address);
  if (owner == nullptr || owner->connection != provider) return false;
  auto it = nodes_.find(address);
  if (it == nodes_.end()) return true;
  Change change;
  change.kind = kEvent;
  // A source timestamp of 0 counts as not given, and the broker's clock fills in.
  change.timestamp = event->source_timestamp() != 0 ? event->source_timestamp() : broker::currentTimestamp();
  change.value = encodeValue(data);
  change.eventInfo = table;
  // Events are not batched: each goes out at once, to every subscriber.
  for (Item* item : it->second->items) {
    Subscription& subscription = *item->subscription;
    // Events obey the same access check as values, but a client that may not see the node is
    // passed over without an error.
    if (!subscription.rules.publishing || !watchable(*item)) continue;
    // All subscribers are sent the one change by pointer. A failed send is not retried; it shows
    // only in the discard counts.
    if (!send(subscription, {Outgoing{&it->second->address, &change, 0}})) {
      ++item->discarded;
      increment(counters_.changesDiscarded);
    }
  }
  return true;
}

}  // namespace orvane::broker
