// The broker's request handling: sessions, provider registrations,
// forwarding of node and bulk requests to the providers that own their
// addresses, answers, timeouts and provider loss.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/out_frame.h"
#include "broker/pending_requests.h"
#include "broker/provider_directory.h"
#include "protocol/body_reader.h"
#include "protocol/frame_assembler.h"
#include "subscriptions/subscription_engine.h"

namespace orvane::broker {

class BrokerConnection;

class Router final : public subscriptions::EngineHost {
 public:
  Router(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;
  ~Router() override;

  void onAccepted(const std::shared_ptr<BrokerConnection>& connection);
  void onFrame(BrokerConnection& connection, protocol::InFrame& frame);
  void onMalformedStream(BrokerConnection& connection);
  void onStalledStream(BrokerConnection& connection);
  void onClosed(BrokerConnection& connection);
  void closeAll();

  // EngineHost.
  bool sendTo(uint64_t connection, OutFrame&& frame) override;
  size_t queuedTo(uint64_t connection) const override;
  const Registration* resolve(std::string_view address) const override { return directory_.resolve(address); }

 private:
  struct Peer {
    std::shared_ptr<BrokerConnection> connection;
    uint64_t instance = 0;
  };
  struct BulkEntry {
    std::string address;
    OvResult result = OV_OK;
    uint64_t timestamp = 0;
    std::vector<uint8_t> value;  // encoded value
  };
  struct Bulk {
    uint64_t client = 0;
    uint64_t clientRequestId = 0;
    std::vector<BulkEntry> entries;
    size_t remaining = 0;
  };
  // What to do with one node request: answer now, or ask a provider.
  struct Route {
    const Registration* provider = nullptr;
    OvResult result = OV_OK;
    std::vector<uint8_t> value;
  };

  void handleHello(BrokerConnection& connection, protocol::InFrame& frame);
  void handleNodeRequest(BrokerConnection& connection, protocol::InFrame& frame);
  void handleBulkRequest(BrokerConnection& connection, protocol::InFrame& frame);
  void handleProviderAnswer(BrokerConnection& connection, protocol::InFrame& frame);
  void handleRegistration(BrokerConnection& connection, protocol::InFrame& frame);
  void handleSubscriptionFrame(BrokerConnection& connection, protocol::InFrame& frame);

  Route route(protocol::Operation op, std::string_view address);
  // Forwards one request; false when the provider's queue is full.
  bool forward(const Registration& provider, PendingRequest&& pending, protocol::Operation op,
               std::vector<uint8_t>&& body);
  // Turns an answer into what the client gets (registry fallbacks).
  void finish(protocol::Operation op, std::string_view address, OvResult& result, std::vector<uint8_t>& value);
  void complete(PendingRequest&& pending, OvResult result, std::vector<uint8_t>&& value);
  void completeBulkEntry(uint64_t bulkId, uint32_t index, OvResult result, std::vector<uint8_t>&& value);
  void sendBulkAnswer(Bulk& bulk);

  void answer(uint64_t connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  void answer(BrokerConnection& connection, uint64_t requestId, OvResult result, std::vector<uint8_t>&& body,
              protocol::Operation op = protocol::Operation::Response);
  void refuseFrame(BrokerConnection& connection, const protocol::FrameHeader& header);
  void armTimer();
  void onTimer();
  void dropProvider(uint64_t connection);

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  asio::steady_timer timer_;
  Clock::time_point armedAt_ = Clock::time_point::max();
  std::unordered_map<uint64_t, Peer> peers_;
  ProviderDirectory directory_;
  PendingRequests pending_;
  std::unordered_map<uint64_t, Bulk> bulks_;
  uint64_t nextBulkId_ = 1;
  // Last: its timers and frames refer to the members above.
  subscriptions::SubscriptionEngine engine_;
};

}  // namespace orvane::broker
