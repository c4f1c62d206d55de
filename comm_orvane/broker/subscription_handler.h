// The subscription frames a peer sends, read and handed to the
// subscription engine: a client's subscription commands, a provider's
// Sample answers, change reports and events.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include "broker/broker_counters.h"
#include "broker/peers.h"
#include "protocol/frame_assembler.h"

namespace orvane::broker {

class BrokerConnection;
class SubscriptionEngine;

class SubscriptionHandler {
 public:
  SubscriptionHandler(BrokerCounters& counters, Peers& peers, SubscriptionEngine& engine)
      : counters_(counters), peers_(peers), engine_(engine) {}
  SubscriptionHandler(const SubscriptionHandler&) = delete;
  SubscriptionHandler& operator=(const SubscriptionHandler&) = delete;

  // SubscriptionCreate ... SubscriptionDelete, SampleResponse, ChangeReport.
  void onFrame(BrokerConnection& connection, protocol::InFrame& frame);
  void onEvent(BrokerConnection& connection, protocol::InFrame& frame);

 private:
  BrokerCounters& counters_;
  Peers& peers_;
  SubscriptionEngine& engine_;
};

}  // namespace orvane::broker
