/*
 * Takes a connection from acceptance to its end. Acceptance creates the peer entry and sets its
 * access rights; a hello then leads to greet() or refuseHello(), directly or through an
 * asynchronous login check whose verdict comes back in a callback. Once greeted, a peer is
 * followed by what it sends: onHeard() and onPing() update its entry, and a repeating timer reads
 * those entries to drop peers that fell silent. The peer table, the access rules and the admission
 * are all keyed by connection id, so onClosed() clears the three together.
 */
#include "broker/session_handler.h"

#include <openssl/crypto.h>

#include <string>
#include <vector>

#include "broker/broker_connection.h"
#include "broker/log_text.h"
#include "broker/login_service.h"
#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "transport/auth_token.h"
#include "transport/handshake.h"

namespace orvane::broker {

// How often silent peers are looked for: their silence limits are seconds.
constexpr uint32_t kSilenceCheckMs = 250;

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::InFrame;
using protocol::Operation;

SessionHandler::SessionHandler(const BrokerOptions& options, BrokerCounters& counters, asio::io_context& context,
                               LoginService* logins, Peers& peers, AccessControl& access)
    : options_(options),
      counters_(counters),
      logins_(logins),
      peers_(peers),
      access_(access),
      admission_(options, counters),
      silenceTimer_(context),
      alive_(std::make_shared<SessionHandler*>(this)) {
  armSilenceCheck();
}

// A local peer's rights follow from its uid at once. A remote one is registered without a user,
// which onLogin() supplies when its credentials are accepted.
void SessionHandler::onAccepted(const std::shared_ptr<BrokerConnection>& connection,
                                std::shared_ptr<transport::InProcessCalls> calls, uid_t uid) {
  if (connection->stream().remote()) {
    access_.onAcceptedRemote(connection->id());
  } else {
    access_.onAccepted(connection->id(), uid);
  }
  Peer& peer = peers_.entry(connection->id());
  peer.connection = connection;
  peer.calls = std::move(calls);
  // Silence is measured from acceptance until the first greeted frame moves this forward.
  peer.lastHeard = Clock::now();
  // Counted before the admission decides, so a remote connection refused below is in this number
  // too.
  increment(counters_.connectionsAccepted);
  if (connection->stream().remote() && !admission_.admit(connection)) {
    options_.log.write(LogLevel::Warning,
                       [&] { return connectionName(connection->id()) + ": refused, no descriptors to spare"; });
    connection->close();
  }
}

void SessionHandler::closeAll() {
  silenceTimer_.cancel();
  // The connections are copied out first: closing one may change the peer table, which must not
  // happen while it is being walked. The shared pointers also keep each connection alive through
  // its close().
  std::vector<std::shared_ptr<BrokerConnection>> open;
  for (auto& peer : peers_.all()) open.push_back(peer.second.connection);
  for (auto& connection : open) connection->close();
}

void SessionHandler::onMalformedStream(BrokerConnection& connection) {
  increment(counters_.malformedFrames);
  options_.log.write(LogLevel::Warning,
                     [&] { return connectionName(connection.id()) + ": malformed stream, connection dropped"; });
}

void SessionHandler::onHandshakeFailed(BrokerConnection&) { increment(counters_.handshakesFailed); }

void SessionHandler::onStalledStream(BrokerConnection&) { increment(counters_.streamsStalled); }

// The entry is extracted rather than erased, so the caller decides when the last reference held by
// the table goes and can still use the connection while it cleans up.
Peers::Table::node_type SessionHandler::onClosed(BrokerConnection& connection) {
  const uint64_t id = connection.id();
  admission_.forget(id);
  access_.onClosed(id);
  options_.log.write(LogLevel::Info, [&] { return connectionName(id) + " closed"; });
  return peers_.extract(id);
}

// Only a first hello gets further. While a login is being checked loginPending is set, so a second
// hello is counted as malformed and the connection closed like one that sent some other frame.
void SessionHandler::admit(BrokerConnection& connection, InFrame& frame) {
  if (frame.header.operation == Operation::Hello && !connection.loginPending) return handleHello(connection, frame);
  increment(counters_.malformedFrames);
  options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": no hello, dropped"; });
  connection.close();
}

void SessionHandler::onHeard(BrokerConnection& connection, Operation op) {
  Peer* peer = peers_.find(connection.id());
  if (peer == nullptr) return;
  peer->lastHeard = Clock::now();
  // Node and bulk requests are owed an answer. While the count is not zero dropSilentPeers()
  // passes the peer over, so a client waiting on a slow provider is not taken for dead.
  if (protocol::isNodeOperation(op) || protocol::isBulkOperation(op)) ++peer->answersOwed;
}

void SessionHandler::onPing(BrokerConnection& connection, InFrame& frame) {
  // Its body, when there is one, is the peer's idle limit.
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t idleMs = 0;
  Peer* peer = peers_.find(connection.id());
  // A ping without a body leaves the earlier limit in force. A limit of 0 takes the peer out of
  // the silence check.
  if (peer != nullptr && reader.getU32(idleMs)) peer->silenceLimitMs = idleMs;
  peers_.answer(connection, frame.header.requestId, OV_OK, {}, Operation::Pong);
}

void SessionHandler::handleHello(BrokerConnection& connection, InFrame& frame) {
  // The version comes from the frame header and is compared before the body is read, because the
  // body's layout is only known for our own version.
  if (frame.header.version != protocol::kProtocolVersion) {
    options_.log.write(LogLevel::Warning, [&] {
      return connectionName(connection.id()) + ": refused protocol version " + std::to_string(frame.header.version);
    });
    peers_.answer(connection, frame.header.requestId, OV_VERSION_MISMATCH, {}, Operation::HelloAck);
    connection.closeAfterSending();
    return;
  }
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t role = 0, flags = 0;
  uint64_t instance = 0;
  std::string user, password;
  // The reads stop at the first field that is missing, so the flags are looked at only when the
  // whole fixed part was there.
  bool wellFormed = reader.getU32(role) && reader.getU32(flags) && reader.getU64(instance);
  const bool hasCredentials = wellFormed && (flags & transport::kHelloHasCredentials) != 0;
  if (hasCredentials) wellFormed = reader.getString(user) && reader.getString(password);
  // Bytes left over after the last expected field make the hello malformed as well.
  wellFormed = wellFormed && reader.atEnd();
  // The password must not linger in the reused receive buffer.
  OPENSSL_cleanse(frame.body.data(), frame.body.size());
  if (!wellFormed) {
    OPENSSL_cleanse(password.data(), password.size());
    increment(counters_.malformedFrames);
    options_.log.write(LogLevel::Warning, [&] { return connectionName(connection.id()) + ": malformed hello"; });
    return refuseHello(connection, frame.header.requestId, OV_COMM_PROTOCOL_ERROR);
  }
  if (!connection.stream().remote() && !hasCredentials) {
    // A local peer is known by its credentials already (SO_PEERCRED).
    return greet(connection, frame.header.requestId, instance, role);
  }
  // Reached by remote peers and by local peers that sent credentials. Without a login service
  // neither can be checked, so a local peer that names a user is refused here rather than falling
  // back to its uid.
  if (!hasCredentials || logins_ == nullptr) {
    OPENSSL_cleanse(password.data(), password.size());
    increment(counters_.loginsRefused);
    options_.log.write(LogLevel::Warning, [&] {
      return connectionName(connection.id()) +
             (hasCredentials ? ": login refused, the broker has no users file" : ": no login");
    });
    return refuseHello(connection, frame.header.requestId, OV_SEC_UNAUTHORIZED);
  }
  checkLogin(connection, frame.header.requestId, instance, role, std::move(user), std::move(password));
}

void SessionHandler::checkLogin(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role,
                                std::string user, std::string password) {
  // Set before the check starts, so that frames arriving while it runs are turned away by admit().
  connection.loginPending = true;
  admission_.onLoginStarted(connection.id());
  // The callback holds weak references only: a waiting login keeps neither the connection nor this
  // handler alive, and the service can ask whether the peer is still there to want the verdict.
  std::weak_ptr<BrokerConnection> weak = peers_.entry(connection.id()).connection;
  std::weak_ptr<SessionHandler*> sessions = alive_;
  // A copy for the callback, since the user string itself is moved into the check.
  std::string name = user;
  logins_->check(
      std::move(user), std::move(password), connection.stream().peerName(), [weak] { return weak.expired(); },
      [sessions, weak, requestId, instance, role, name = std::move(name)](LoginVerdict verdict) {
        auto self = sessions.lock();
        auto peer = weak.lock();
        // The handler may be gone, or the connection closed, by the time the verdict arrives; then
        // there is nobody to greet or refuse.
        if (self == nullptr || peer == nullptr || !peer->open()) return;
        peer->loginPending = false;
        if (verdict == LoginVerdict::Accepted) {
          (*self)->access_.onLogin(peer->id(), name);
          return (*self)->greet(*peer, requestId, instance, role);
        }
        // Busy means the credentials were not looked at. It has its own counter and result code,
        // so the client can tell overload from a wrong password.
        const bool busy = verdict == LoginVerdict::Busy;
        increment(busy ? (*self)->counters_.loginsShed : (*self)->counters_.loginsRefused);
        // The user name and password stay out of the log.
        (*self)->options_.log.write(LogLevel::Warning, [&] {
          return connectionName(peer->id()) + (busy ? ": login not checked, too many waiting" : ": login refused");
        });
        (*self)->refuseHello(*peer, requestId, busy ? OV_TOO_MANY_OPERATIONS : OV_SEC_UNAUTHORIZED);
      });
}

// Both ways in end here: a local peer without credentials directly, others after an accepted
// login. For the latter onLogin() has already run, so the user's rules apply from the first frame
// after the hello.
void SessionHandler::greet(BrokerConnection& connection, uint64_t requestId, uint64_t instance, uint32_t role) {
  connection.markGreeted();
  admission_.forget(connection.id());
  // Clients alone have their reading paused under backlog. dropSilentPeers() allows for this, as a
  // paused peer's pings stay unread.
  connection.pausesWhenBacklogged = role == static_cast<uint32_t>(transport::PeerRole::Client);
  options_.log.write(LogLevel::Info, [&] {
    using transport::PeerRole;
    const char* what = role == static_cast<uint32_t>(PeerRole::Client)     ? "client"
                       : role == static_cast<uint32_t>(PeerRole::Provider) ? "provider"
                                                                           : "peer of unknown role";
    return connectionName(connection.id()) + ": hello from a " + what;
  });
  // The same token is kept on the connection and sent in the HelloAck, so both ends hold it from
  // here on.
  connection.authToken = transport::newAuthToken();
  peers_.entry(connection.id()).instance = instance;
  std::vector<uint8_t> body;
  BodyWriter(body).putString(connection.authToken);
  peers_.answer(connection, requestId, OV_OK, std::move(body), Operation::HelloAck);
}

// The connection closes only after the answer has been sent; closing at once could lose the code
// that tells the peer why it was refused.
void SessionHandler::refuseHello(BrokerConnection& connection, uint64_t requestId, OvResult code) {
  peers_.answer(connection, requestId, code, {}, Operation::HelloAck);
  connection.closeAfterSending();
}

void SessionHandler::armSilenceCheck() {
  silenceTimer_.expires_after(std::chrono::milliseconds(kSilenceCheckMs));
  silenceTimer_.async_wait([this](const std::error_code& error) {
    // Cancelling the timer, as closeAll() does, ends the wait with an error, and the chain of
    // checks stops because it is not armed again.
    if (error) return;
    dropSilentPeers();
    armSilenceCheck();
  });
}

void SessionHandler::dropSilentPeers() {
  const Clock::time_point now = Clock::now();
  // Peers are collected first and closed after the loop, because closing may remove entries from
  // the table being walked.
  std::vector<std::shared_ptr<BrokerConnection>> silent;
  for (auto& [id, peer] : peers_.all()) {
    if (peer.silenceLimitMs == 0 || peer.answersOwed != 0) continue;
    if (peer.connection->readingPaused()) {
      // Its heartbeats wait unread behind our backpressure: the silence is ours.
      peer.lastHeard = now;
      continue;
    }
    // Half the limit again as grace: a peer's heartbeats are not punctual
    // on a loaded machine, and dropping a live peer costs a reconnection.
    const auto limit = std::chrono::milliseconds(peer.silenceLimitMs + peer.silenceLimitMs / 2);
    // With a limit of 1000 ms the bound is 1500 ms. The check runs every 250 ms, so such a peer is
    // dropped somewhere between 1500 and about 1750 ms after it was last heard.
    if (now - peer.lastHeard > limit) silent.push_back(peer.connection);
  }
  for (const auto& connection : silent) {
    increment(counters_.silentPeersDropped);
    options_.log.write(LogLevel::Warning, [&] {
      const auto silence =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - peers_.entry(connection->id()).lastHeard);
      return connectionName(connection->id()) + ": silent for " + std::to_string(silence.count()) + " ms, dropped";
    });
    connection->close();  // a provider's pending requests are answered OV_COMMUNICATION_ERROR
  }
}

}  // namespace orvane::broker
