// Sessions: a connection from its acceptance through its hello (version,
// credentials, the login check of a remote peer) to its end, the
// heartbeats, and the peers dropped for silence or a broken stream.
//
// admit() is the front door: every frame of a connection that has not
// finished its hello goes through it, and nothing else reaches the rest of
// the broker before greet() has accepted the peer. TCP connections that
// have not been greeted are bounded by the admission (connection_admission.h).
//
// Threading: the broker's event-loop thread only; login verdicts arrive
// as handlers posted to it.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <memory>

#include "broker/access_control.h"
#include "broker/broker_counters.h"
#include "broker/broker_options.h"
#include "broker/connection_admission.h"
#include "broker/peers.h"
#include "protocol/frame_assembler.h"
#include "transport/in_process_calls.h"

namespace orvane::broker {

class BrokerConnection;
class LoginService;

class SessionHandler {
 public:
  // `logins` checks the credentials of remote peers; null when the broker
  // has no TCP listener (a remote peer is then refused).
  SessionHandler(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context,
                 LoginService* logins, Peers& peers, AccessControl& access);
  SessionHandler(const SessionHandler&) = delete;
  SessionHandler& operator=(const SessionHandler&) = delete;

  uint64_t nextConnectionId() { return nextConnectionId_++; }
  // `uid`: the user of a local peer (a TCP peer has none until its login).
  void onAccepted(const std::shared_ptr<BrokerConnection>& connection, std::shared_ptr<transport::InProcessCalls> calls,
                  uid_t uid);
  // A frame of a connection whose hello is not done.
  void admit(BrokerConnection& connection, protocol::InFrame& frame);
  // A frame of a greeted peer arrived.
  void onHeard(BrokerConnection& connection, protocol::Operation op);
  void onPing(BrokerConnection& connection, protocol::InFrame& frame);
  void onMalformedStream(BrokerConnection& connection);
  void onHandshakeFailed(BrokerConnection& connection);
  void onStalledStream(BrokerConnection& connection);
  // Forgets the peer; the node returned keeps its connection alive while held.
  Peers::Table::node_type onClosed(BrokerConnection& connection);
  void closeAll();

 private:
  void handleHello(BrokerConnection& connection, protocol::InFrame& frame);
  void greet(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role);
  // Checks the credentials of a TCP peer, or of a local peer that logs in
  // as a broker user; that user's rules apply to the session once greeted.
  void checkLogin(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role, std::string user,
                  std::string password);
  void refuseHello(BrokerConnection& connection, uint64_t requestId, OvResult code);
  void armSilenceCheck();
  void dropSilentPeers();

  const BrokerOptions& options_;
  BrokerCounters& counters_;
  LoginService* logins_;
  Peers& peers_;
  AccessControl& access_;
  ConnectionAdmission admission_;
  uint64_t nextConnectionId_ = 1;
  asio::steady_timer silenceTimer_;
  // Verdicts of the login service arrive as posted handlers; this tells
  // them whether the handler still exists.
  std::shared_ptr<SessionHandler*> alive_;
};

}  // namespace orvane::broker
