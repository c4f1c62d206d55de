// Which TCP connections that have not logged in the broker keeps: at most
// maxPendingTcpConnections of them, at most maxPendingTcpConnectionsPerAddress
// from one address, and none once fewer than tcpDescriptorReserve
// descriptors would be left, so that local peers are always served. A new
// connection over a bound makes room by dropping the oldest pending one
// (of its address, for the address bound): first among those that have
// not yet asked to log in, then among those whose login is being checked.
// A connection leaves the count once it is greeted or closed.
//
// Threading: the broker's event-loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "broker/broker_counters.h"
#include "broker/broker_options.h"

namespace orvane::broker {

class BrokerConnection;

class ConnectionAdmission {
 public:
  ConnectionAdmission(const BrokerOptions& options, BrokerCounters& counters);
  ConnectionAdmission(const ConnectionAdmission&) = delete;
  ConnectionAdmission& operator=(const ConnectionAdmission&) = delete;

  // False when the new TCP connection is to be refused (no descriptors to
  // spare and no pending connection to drop for it).
  bool admit(const std::shared_ptr<BrokerConnection>& connection);
  // Its hello asks for a login: dropped after those that have not.
  void onLoginStarted(uint64_t id);
  // Greeted or closed: no longer pending.
  void forget(uint64_t id);

 private:
  struct Pending {
    uint64_t id;
    std::string address;
    std::weak_ptr<BrokerConnection> connection;
    bool loginStarted = false;
  };
  using Queue = std::list<Pending>;

  // Drops the oldest pending connection (of `address` when not null);
  // false when there is none.
  bool dropOldest(const std::string* address);
  bool descriptorsToSpare();
  size_t pendingFrom(const std::string& address) const;

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  Queue pending_;  // oldest first
  std::unordered_map<uint64_t, Queue::iterator> byId_;
  std::unordered_map<std::string, size_t> perAddress_;
  // Descriptors open at the last count, and TCP connections taken since.
  size_t descriptorsCounted_ = 0;
  size_t admittedSinceCount_ = 0;
  std::chrono::steady_clock::time_point countedAt_;
};

}  // namespace orvane::broker
