// The broker's subscriptions: which client connection subscribed which
// nodes under which rules, the sampling of those nodes from their providers
// (one Sample request per provider per tick, however many subscriptions
// share a node), change detection, per-node queues bounded in entries and,
// per subscription and per client, in bytes (SubscriptionLimits), batching per
// publish interval, keep-alives, error notifications and events.
//
// Nodes whose provider reports its own changes are read once after each
// subscribe (and after their provider changed) and otherwise wait for the
// provider's ChangeReport.
//
// Commands, nodes and offered values: subscription_engine.cc; Notify
// frames: subscription_publishing.cc; Sample requests and their answers:
// subscription_sampling.cc.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <flatbuffers/flatbuffer_builder.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/out_frame.h"
#include "broker/pending_requests.h"
#include "broker/provider_directory.h"
#include "broker/subscription_limits.h"
#include "middleware/ov_result.h"
#include "protocol/body_reader.h"
#include "subscriptions/subscription_rules.h"

namespace orvane::broker {

// What the engine needs of the broker around it.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Queues a frame to a connection; false when it is gone or its queue full.
  virtual bool sendTo(uint64_t connection, OutFrame&& frame) = 0;
  // Frames waiting in a connection's send queue.
  virtual size_t queuedTo(uint64_t connection) const = 0;
  // The registration that serves an address, or null.
  virtual const Registration* resolve(std::string_view address) const = 0;
  // Whether the client may see the values of the node (subscribe and read).
  virtual bool mayWatch(uint64_t connection, std::string_view address) = 0;
  // Changes whenever what mayWatch says may have changed.
  virtual uint64_t accessGeneration() const = 0;
};

class SubscriptionEngine {
 public:
  SubscriptionEngine(EngineHost& host, asio::io_context& context, BrokerCounters& counters, uint32_t defaultTimeoutMs,
                     const SubscriptionLimits& limits);
  SubscriptionEngine(const SubscriptionEngine&) = delete;
  SubscriptionEngine& operator=(const SubscriptionEngine&) = delete;
  ~SubscriptionEngine();

  // A subscription command from a client connection; the code answers it.
  OvResult command(uint64_t connection, protocol::Operation op, protocol::BodyReader& body);
  // A client or provider connection ended.
  void onConnectionClosed(uint64_t connection);
  // A provider's answer to a Sample request.
  void onSampleAnswer(uint64_t provider, uint64_t requestId, protocol::BodyReader& body);
  // A provider reports a node's new value (or its failure).
  void onChangeReport(uint64_t provider, std::string_view address, OvResult status, const protocol::ValueView& value);
  // A provider publishes an event; false when the info is not a valid
  // EventInfo table or names a node that provider does not serve.
  bool onEvent(uint64_t provider, const protocol::ValueView& data, const protocol::ValueView& info);
  // A write or create went through: a subscribed node is read at once.
  void onNodeWritten(std::string_view address);
  // The rules changed: every node is read again, so that a client that
  // lost access gets its error notification and one that gained it the value.
  void onAccessChanged();

  size_t subscriptionCount() const { return subscriptions_.size(); }
  size_t sampledNodeCount() const { return nodes_.size(); }
  // Bytes of changes queued for one client connection (SubscriptionLimits).
  uint64_t queuedBytesOf(uint64_t connection) const;

 private:
  struct Subscription;
  struct Node;
  struct Change {
    OvResult status = OV_OK;
    uint8_t kind = 0;  // NotifyKind
    uint64_t timestamp = 0;
    std::vector<uint8_t> value;      // encoded
    std::vector<uint8_t> eventInfo;  // the provider's EventInfo bytes, events only
  };
  struct Item {
    Subscription* subscription = nullptr;
    Node* node = nullptr;
    bool hasLast = false;
    std::vector<uint8_t> lastValue;
    OvResult lastStatus = OV_OK;
    Clock::time_point lastErrorAt{};
    std::deque<Change> queue;
    uint32_t discarded = 0;
    bool dirty = false;
    // mayWatch's verdict, and the access generation it was given under.
    bool watchable = false;
    uint64_t watchGeneration = 0;
  };
  struct Subscription {
    uint64_t connection = 0;
    subscriptions::SubscriptionRules rules;
    uint32_t sendLimit = 1000;
    uint32_t receiveLimit = 1000;
    std::map<std::string, std::unique_ptr<Item>, std::less<>> items;
    std::deque<Item*> dirty;  // items with queued changes, in the order they changed
    size_t queued = 0;
    uint64_t queuedBytes = 0;
    uint64_t sequence = 0;
    Clock::time_point lastSentAt;
    std::unique_ptr<asio::steady_timer> timer;
    // Immediate publishing (interval 0): a publish is posted, or retried
    // after the client's queue was full.
    std::unique_ptr<asio::steady_timer> retry;
    bool publishPosted = false;
    uint64_t serial = 0;  // tells a later subscription of the same key from this one
  };
  struct Node {
    std::string address;
    std::vector<Item*> items;
    uint64_t intervalMs = 0;
    Clock::time_point nextDue{};
    bool inFlight = false;
    bool needsRead = true;
    uint64_t provider = 0;  // the connection that served it last
    // What a node that nobody serves reports: a node whose provider went
    // away keeps saying so rather than turning into an unknown address.
    OvResult unserved = OV_INVALID_ADDRESS;
  };
  struct PendingSample {
    uint64_t provider = 0;
    std::vector<std::string> addresses;
    Clock::time_point deadline;
  };
  // What the subscriptions of one client connection hold together.
  struct ClientUsage {
    size_t subscriptions = 0;
    size_t addresses = 0;
    uint64_t queuedBytes = 0;
  };
  using SubscriptionKey = std::pair<uint64_t, std::string>;

  OvResult create(uint64_t connection, const std::string& id, protocol::BodyReader& body);
  // OV_LIMIT_MAX when the addresses would take the client beyond its limit.
  OvResult checkAddressLimit(const Subscription& subscription, protocol::Operation op,
                             const std::vector<std::string>& addresses) const;
  void add(Subscription& subscription, const std::string& address);
  void remove(Subscription& subscription, const std::string& address);
  void destroy(std::map<SubscriptionKey, std::unique_ptr<Subscription>>::iterator it);

  Node& nodeFor(const std::string& address);
  void detach(Item& item);
  void refreshInterval(Node& node);

  // A node's new state reaches every item that watches it.
  void offer(Node& node, OvResult status, const std::vector<uint8_t>& value, uint64_t timestamp);
  void offer(Item& item, OvResult status, const std::vector<uint8_t>& value, uint64_t timestamp);
  // Whether the item's client may see its node's values now.
  bool watchable(Item& item);
  bool enqueue(Item& item, Change&& change);
  // Whether a change of `cost` bytes fits the byte bounds of its subscription and client.
  bool fitsBytes(const Subscription& subscription, uint64_t cost) const;
  // Queue bookkeeping: every change enters and leaves an item's queue through these.
  void pushChange(Item& item, Change&& change);
  Change popOldest(Item& item);

  void armPublish(Subscription& subscription);
  // Runs `work` on the subscription later, if it still exists then.
  template <typename Work>
  auto guarded(Subscription& subscription, Work work);
  void publishSoon(Subscription& subscription, bool retry);
  // False when the client's queue was full and nothing was taken.
  bool publish(Subscription& subscription);
  // Encodes and sends items; false when the client's queue cannot take the frame.
  struct Outgoing {
    const std::string* address;
    const Change* change;
    uint32_t discarded;
  };
  bool send(Subscription& subscription, const std::vector<Outgoing>& items);
  void appendInfo(std::vector<uint8_t>& body, Subscription& subscription, const Outgoing& item);

  void requestTick();
  void armTick();
  void tick();
  void failSample(uint64_t requestId, OvResult status);

  EngineHost& host_;
  asio::io_context& context_;
  const uint32_t defaultTimeoutMs_;
  const SubscriptionLimits limits_;
  std::unordered_map<uint64_t, ClientUsage> clients_;
  std::map<SubscriptionKey, std::unique_ptr<Subscription>> subscriptions_;
  std::unordered_map<std::string, std::unique_ptr<Node>> nodes_;
  std::unordered_map<uint64_t, PendingSample> samples_;
  uint64_t nextSampleId_ = 1;
  uint64_t nextSerial_ = 1;
  asio::steady_timer tickTimer_;
  Clock::time_point tickAt_ = Clock::time_point::max();
  flatbuffers::FlatBufferBuilder infoBuilder_{256};
  BrokerCounters& counters_;
};

}  // namespace orvane::broker
