/*
 * Turns synchronous calls into request frames on one broker channel and waits for the answer with
 * the same request id. mutex_ is held for the whole exchange, so calls and the heartbeat take
 * turns and can share the buffers prefix_ and answer_. A timer on the client's own thread pings a
 * silent connection and reconnects a lost one with growing delays; a call also connects on demand.
 * Subscriptions go through a separate object that has the same connector but its own instance id.
 */
#include "client/broker_client.h"

#include <algorithm>

#include "client/request_bodies.h"
#include "protocol/body_reader.h"
#include "protocol/limits.h"
#include "subscriptions/subscription_rules.h"
#include "transport/auth_token.h"
#include "transport/debug_log.h"

namespace orvane::client {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using transport::Clock;
using transport::Deadline;
using transport::deadlineIn;
using Ms = std::chrono::milliseconds;

namespace {

// Used for failure logs only. Operations that do not pass through nodeCall() or bulkCall() share
// the name "call".
std::string_view callName(Operation op) {
  switch (op) {
    case Operation::Create:
      return "create";
    case Operation::Remove:
      return "remove";
    case Operation::Browse:
      return "browse";
    case Operation::Read:
      return "read";
    case Operation::Write:
      return "write";
    case Operation::Metadata:
      return "readMetadata";
    case Operation::BulkCreate:
      return "bulkCreate";
    case Operation::BulkRemove:
      return "bulkRemove";
    case Operation::BulkBrowse:
      return "bulkBrowse";
    case Operation::BulkRead:
      return "bulkRead";
    case Operation::BulkWrite:
      return "bulkWrite";
    case Operation::BulkMetadata:
      return "bulkReadMetadata";
    default:
      return "call";
  }
}

// `what`: the address, or how many; never the value.
template <typename What>
OvResult logFailure(Operation op, What&& what, OvResult result) {
  // `what` is a callable, so a good result costs no text. The result is handed back unchanged,
  // which lets callers wrap the exchange in a return statement.
  if (ovIsBad(result)) {
    transport::debugLog("client",
                        [&] { return std::string(callName(op)) + " " + what() + " failed: " + ovResultName(result); });
  }
  return result;
}

}  // namespace

// Makes the first connection attempt before returning. A failure is not reported here: it shows in
// getConnectionStatus(), and the heartbeat goes on trying.
BrokerClient::BrokerClient(transport::ConnectorPtr connector, ClientSettings settings)
    : channel_(std::move(connector), transport::newInstanceId(), settings.spinUs),
      requestTimeoutMs_(settings.requestTimeoutMs),
      pingMs_(settings.pingMs),
      idleMs_(settings.idleMs),
      reconnectMs_(settings.reconnectMs),
      sendQueueLimit_(settings.sendQueueLimit),
      receiveQueueLimit_(settings.receiveQueueLimit),
      reconnectDelayMs_(settings.reconnectMs),
      timer_(thread_.context()),
      subscriptions_(channel_.connector(), transport::newInstanceId()) {
  subscriptions_.setReconnectDelay(settings.reconnectMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connectLocked();
  }
  thread_.start();
  // Connected, the first heartbeat waits a ping interval, otherwise the reconnect delay. With a
  // ping interval of 0 it comes after the 10 ms floor of scheduleHeartbeat().
  scheduleHeartbeat(connected_ ? pingMs_.load() : reconnectDelayMs_);
}

BrokerClient::BrokerClient(std::string socketPath, ClientSettings settings)
    : BrokerClient(std::make_shared<transport::IpcConnector>(std::move(socketPath)), settings) {}

BrokerClient::~BrokerClient() {
  // The thread stops first, so that no heartbeat can reconnect the channel once it is closed.
  thread_.stop();
  std::lock_guard<std::mutex> lock(mutex_);
  channel_.disconnect();
}

// The caller holds mutex_. On success, authToken_ is renewed and the silence that the heartbeat
// measures starts from zero.
OvResult BrokerClient::connectLocked() {
  const OvResult result = channel_.connect();
  connected_ = ovIsGood(result);
  // Only a refusal is remembered. A success or an ordinary failure such as an absent broker clears
  // an earlier one, which lets sendLocked() connect on demand again.
  refusal_ = ovIsRefusal(result) ? result : OV_OK;
  if (connected_) {
    authToken_ = channel_.authToken();
    lastActivity_ = Clock::now();
  }
  return result;
}

// Sends the body that the caller has left in prefix_, followed by `tail`, connecting first if
// needed. The caller holds mutex_ from filling prefix_ until the answer has been received.
OvResult BrokerClient::sendLocked(Operation op, uint64_t requestId, protocol::ValueBytes tail, Deadline deadline) {
  if (!channel_.connected()) {
    // Refused: the middleware thread tries again with back-off (the
    // broker's users may change); calls get the verdict at once.
    const OvResult refused = refusal_;
    if (ovIsBad(refused)) return refused;
    const OvResult result = connectLocked();
    if (ovIsBad(result)) return result;
  }
  OvResult result = channel_.send(op, requestId, prefix_, tail, deadline);
  // Other errors are not retried: part of the request may have gone out, and a repeated write or
  // create could take effect twice.
  if (result == OV_CLIENT_NOT_CONNECTED) {
    // The old connection was gone before anything went out: one fresh try.
    result = connectLocked();
    if (ovIsGood(result)) result = channel_.send(op, requestId, prefix_, tail, deadline);
  }
  // isConnected() looks at connected_ before it tries the lock, so the flag must follow a channel
  // that the send has dropped.
  if (!channel_.connected()) connected_ = false;
  return result;
}

OvResult BrokerClient::nodeCall(Operation op, const std::string& address, Variant* data, const std::string& options) {
  return logFailure(
      op, [&] { return address; }, exchangeNodeCall(op, address, data, options));
}

OvResult BrokerClient::bulkCall(Operation op, const std::vector<BulkRequest>& requests,
                                std::vector<BulkResult>& results, const std::string& options) {
  return logFailure(
      op, [&] { return "of " + std::to_string(requests.size()) + " addresses"; },
      exchangeBulkCall(op, requests, results, options));
}

// Carries out one request for one address. Options and address are checked before the lock, so bad
// input neither waits for another call nor touches the connection.
OvResult BrokerClient::exchangeNodeCall(Operation op, const std::string& address, Variant* data,
                                        const std::string& options) {
  uint32_t timeoutMs = requestTimeoutMs_;
  if (ovIsBad(transport::parseCallOptions(options, timeoutMs))) return OV_INVALID_VALUE;
  if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  std::lock_guard<std::mutex> lock(mutex_);
  // The clock starts once the lock is held, so waiting for another call is not counted. Sending
  // and receiving share the one deadline: of 1000 ms, a send that takes 300 leaves 700 for the
  // answer.
  const Deadline deadline = deadlineIn(Ms(timeoutMs));
  const protocol::ValueBytes tail = writeNodeRequest(prefix_, address, data);
  const uint64_t id = nextRequestId_++;
  OvResult result = sendLocked(op, id, tail, deadline);
  if (ovIsBad(result)) return result;
  // `result` tells whether the exchange worked and `answer` is the broker's verdict on the
  // request. A bad verdict still proves the broker alive, so it renews lastActivity_ as well.
  OvResult answer = OV_OK;
  // Takes the value of an answer whose caller wants none, as in removeSync().
  Variant unused;
  result = channel_.receiveValue(id, answer, data != nullptr ? *data : unused, deadline);
  if (!channel_.connected()) connected_ = false;
  if (ovIsBad(result)) return result;
  lastActivity_ = Clock::now();
  return answer;
}

// The bulk form of exchangeNodeCall(): one frame carries all requests and one deadline covers them
// together.
OvResult BrokerClient::exchangeBulkCall(Operation op, const std::vector<BulkRequest>& requests,
                                        std::vector<BulkResult>& results, const std::string& options) {
  uint32_t timeoutMs = requestTimeoutMs_;
  if (ovIsBad(transport::parseCallOptions(options, timeoutMs))) return OV_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  const Deadline deadline = deadlineIn(Ms(timeoutMs));
  // A list that cannot be encoded ends the call before an id is used or anything is sent.
  const OvResult written = writeBulkRequest(prefix_, requests);
  if (ovIsBad(written)) return written;
  const uint64_t id = nextRequestId_++;
  OvResult result = sendLocked(op, id, {}, deadline);
  if (ovIsBad(result)) return result;
  FrameHeader header;
  result = channel_.receive(id, header, answer_, deadline);
  if (!channel_.connected()) connected_ = false;
  if (ovIsBad(result)) return result;
  lastActivity_ = Clock::now();
  return readBulkAnswer(header, answer_, requests.size(), results);
}

OvResult BrokerClient::pingSync() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Deadline deadline = deadlineIn(Ms(requestTimeoutMs_.load()));
  // prefix_ still holds the body of the last request, and sendLocked() would send it along.
  prefix_.clear();
  const uint64_t id = nextRequestId_++;
  OvResult result = sendLocked(Operation::Ping, id, {}, deadline);
  if (ovIsBad(result)) return result;
  FrameHeader header;
  result = channel_.receive(id, header, answer_, deadline);
  if (!channel_.connected()) connected_ = false;
  if (ovIsBad(result)) return result;
  lastActivity_ = Clock::now();
  // The id matched, but only a Pong is a valid answer to a ping.
  return header.operation == Operation::Pong ? header.result : OV_COMM_PROTOCOL_ERROR;
}

void BrokerClient::scheduleHeartbeat(uint32_t delayMs) {
  // The floor of 10 ms keeps a delay of 0 from turning the heartbeat into a busy loop. The timer
  // fires once, so each path through heartbeat() has to schedule the next one.
  timer_.expires_after(Ms(std::max<uint32_t>(delayMs, 10)));
  timer_.async_wait([this](const std::error_code& error) {
    if (!error) heartbeat();
  });
}

// Runs on the client's thread and does one of three things: reconnects a lost channel, pings a
// silent one, or just waits for the next round.
void BrokerClient::heartbeat() {
  // Only tries the lock, so a long call does not block the thread.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  const uint32_t pingMs = pingMs_;
  if (!lock.owns_lock()) {
    // A call is in progress, which tells us as much as a heartbeat would.
    return scheduleHeartbeat(pingMs != 0 ? pingMs : 1000);
  }
  // A connection that the broker has closed is dropped here, so the same round already tries a new
  // one.
  if (channel_.connected() && channel_.peerClosed()) channel_.disconnect();
  if (!channel_.connected()) {
    if (ovIsGood(connectLocked())) {
      // A success brings the delay back to the configured start, so the next outage begins with
      // short waits again.
      reconnectDelayMs_ = std::max<uint32_t>(reconnectMs_, kMinReconnectMs);
    } else {
      // A configured delay above kMaxReconnectMs raises the limit instead of being cut to it.
      const uint32_t longest = std::max(kMaxReconnectMs, reconnectMs_.load());
      // A refused login is tried again only now and then: the broker's
      // users may change, but every try costs it a password check.
      const uint32_t delay =
          ovIsBad(refusal_.load()) ? longest : std::max<uint32_t>(reconnectDelayMs_, kMinReconnectMs);
      // The current wait is `delay`; the doubled one is kept for the next failure. Starting from
      // 500 ms, the waits are 500, 1000, 2000 and so on up to `longest`, as far as the minimum
      // allows.
      reconnectDelayMs_ = std::min<uint32_t>(delay * 2, longest);
      transport::debugLog("client",
                          [&] { return "client tries to connect again in " + std::to_string(delay) + " ms"; });
      return scheduleHeartbeat(delay);
    }
  } else if (pingMs != 0 && Clock::now() - lastActivity_ >= Ms(pingMs)) {
    // Answered calls renew lastActivity_, so a busy connection gets no pings. With an interval of
    // 1000 ms and a call 50 ms after a heartbeat, the next round sees 950 ms of silence and sends
    // nothing; the ping follows one round later, after 1950 ms.
    prefix_.clear();
    const uint64_t id = nextRequestId_++;
    const uint32_t idleMs = idleMs_;
    // Our idle limit tells the broker how long we may stay silent.
    BodyWriter(prefix_).putU32(idleMs);
    const Deadline deadline = deadlineIn(Ms(idleMs != 0 ? idleMs : requestTimeoutMs_.load()));
    // Sent directly rather than through sendLocked(): a failed ping should drop the connection,
    // not quietly open a new one. Reconnecting is left to the next round.
    OvResult result = channel_.send(Operation::Ping, id, prefix_, {}, deadline);
    FrameHeader header;
    if (ovIsGood(result)) result = channel_.receive(id, header, answer_, deadline);
    if (ovIsGood(result)) {
      lastActivity_ = Clock::now();
    } else {
      // No answer within the idle time: the broker is gone or stuck.
      transport::debugLog("client",
                          [&] { return std::string("client lost its broker: ping ") + ovResultName(result); });
      channel_.disconnect();
    }
    connected_ = channel_.connected();
    if (!connected_) return scheduleHeartbeat(reconnectDelayMs_);
  }
  // With pings turned off the round still runs every second, to notice a closed connection.
  scheduleHeartbeat(pingMs != 0 ? pingMs : 1000);
}

// `data` serves both ways here and in the calls below that pass it: it is given to the request
// writer and then receives the value of the answer, so the caller's content may be replaced.
OvResult BrokerClient::createSync(const std::string& address, Variant& data, const std::string& options) {
  return nodeCall(Operation::Create, address, &data, options);
}

OvResult BrokerClient::removeSync(const std::string& address, const std::string& options) {
  return nodeCall(Operation::Remove, address, nullptr, options);
}

OvResult BrokerClient::browseSync(const std::string& address, Variant& data, const std::string& options) {
  return nodeCall(Operation::Browse, address, &data, options);
}

OvResult BrokerClient::readSync(const std::string& address, Variant& data, const std::string& options) {
  return nodeCall(Operation::Read, address, &data, options);
}

OvResult BrokerClient::writeSync(const std::string& address, Variant& data, const std::string& options) {
  return nodeCall(Operation::Write, address, &data, options);
}

OvResult BrokerClient::readMetadataSync(const std::string& address, Variant& data, const std::string& options) {
  return nodeCall(Operation::Metadata, address, &data, options);
}

// Takes no lock, so a setting can change while a call is waiting. Ping and idle times are picked
// up at the next heartbeat, and the queue limits by subscriptions created afterwards.
OvResult BrokerClient::setTimeout(TimeoutSetting setting, uint32_t value) {
  switch (setting) {
    case TimeoutSetting::Idle:
      idleMs_ = value;
      return OV_OK;
    case TimeoutSetting::Ping:
      pingMs_ = value;
      return OV_OK;
    case TimeoutSetting::Reconnect:
      // The delay already reached by the back-off stays as it is. The new value becomes the
      // starting point after the next reconnection by the heartbeat.
      reconnectMs_ = value;
      subscriptions_.setReconnectDelay(value);
      return OV_OK;
    // A queue that may hold nothing could never carry a message.
    case TimeoutSetting::ZmqHWMSnd:
      if (value == 0) return OV_INVALID_VALUE;
      sendQueueLimit_ = value;
      return OV_OK;
    case TimeoutSetting::ZmqHWMRcv:
      if (value == 0) return OV_INVALID_VALUE;
      receiveQueueLimit_ = value;
      return OV_OK;
  }
  return OV_INVALID_VALUE;
}

bool BrokerClient::isConnected() {
  if (!connected_) return false;
  // A broker that went away closed our socket; see it now rather than at
  // the next heartbeat. Skipped while a call holds the connection.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock() && channel_.peerClosed()) {
    // Only the loss is recorded; the next call or heartbeat opens the new connection.
    channel_.disconnect();
    connected_ = false;
  }
  return connected_;
}

OvResult BrokerClient::getConnectionStatus() {
  if (isConnected()) return OV_OK;
  // A refusal says more than "not connected": the broker was reached but turned the client away.
  const OvResult refused = refusal_;
  return ovIsBad(refused) ? refused : OV_CLIENT_NOT_CONNECTED;
}

std::string BrokerClient::getAuthToken() {
  // connectLocked() replaces the string under this lock, so reading it may wait for a call in
  // progress. After a lost connection it still returns the token of the last successful one.
  std::lock_guard<std::mutex> lock(mutex_);
  return authToken_;
}

// The rules are parsed here to reject bad properties early and to obtain the id; the properties
// themselves are passed on unchanged. mutex_ is not taken, so a long call on the main channel does
// not hold this up.
OvResult BrokerClient::createSubscriptionSync(const Variant& properties, NotifyCallback callback,
                                              const std::string& options) {
  uint32_t timeoutMs = requestTimeoutMs_;
  if (ovIsBad(transport::parseCallOptions(options, timeoutMs))) return OV_INVALID_VALUE;
  if (properties.type() != VariantType::Flatbuffers) return OV_TYPE_MISMATCH;
  subscriptions::SubscriptionRules rules;
  const OvResult parsed = subscriptions::parseSubscriptionRules(static_cast<const uint8_t*>(properties.data()),
                                                                static_cast<size_t>(properties.byteSize()), rules);
  if (ovIsBad(parsed)) return parsed;
  QueueLimits limits;
  limits.send = sendQueueLimit_;
  limits.receive = receiveQueueLimit_;
  return subscriptions_.create(rules.id, properties, std::move(callback), limits, timeoutMs);
}

namespace {

// A template because the callers pass both sets and vectors.
template <typename Addresses>
bool anyTooLong(const Addresses& addresses) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [](const std::string& a) { return protocol::addressTooLong(a); });
}

}  // namespace

OvResult BrokerClient::subscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) {
  // One address that is too long rejects the whole list before anything is changed.
  if (anyTooLong(addresses)) return OV_LIMIT_MAX;
  return subscriptions_.change(Operation::SubscriptionAdd, id, {addresses.begin(), addresses.end()}, requestTimeoutMs_);
}

OvResult BrokerClient::subscribeSync(const std::string& id, const std::string& address) {
  if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  return subscriptions_.change(Operation::SubscriptionAdd, id, {address}, requestTimeoutMs_);
}

OvResult BrokerClient::unsubscribeAllSync(const std::string& id) {
  // Goes by the id alone, through remove() rather than a change with an empty list.
  return subscriptions_.remove(id, requestTimeoutMs_);
}

OvResult BrokerClient::unsubscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) {
  if (anyTooLong(addresses)) return OV_LIMIT_MAX;
  return subscriptions_.change(Operation::SubscriptionRemove, id, {addresses.begin(), addresses.end()},
                               requestTimeoutMs_);
}

OvResult BrokerClient::unsubscribeSync(const std::string& id, const std::string& address) {
  if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  return subscriptions_.change(Operation::SubscriptionRemove, id, {address}, requestTimeoutMs_);
}

// A vector keeps the caller's order and any duplicates, whereas the set-based calls pass on
// sorted, distinct addresses.
OvResult BrokerClient::modifySubscriptionSync(const std::string& id, const std::vector<std::string>& addresses) {
  if (anyTooLong(addresses)) return OV_LIMIT_MAX;
  return subscriptions_.change(Operation::SubscriptionModify, id, addresses, requestTimeoutMs_);
}

// The timeout from `options` covers the whole list, here and in the bulk calls below: 100 requests
// with 2000 ms have 2000 ms together, not each.
OvResult BrokerClient::bulkReadSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                    const std::string& options) {
  return bulkCall(Operation::BulkRead, requests, results, options);
}
OvResult BrokerClient::bulkWriteSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                     const std::string& options) {
  return bulkCall(Operation::BulkWrite, requests, results, options);
}
OvResult BrokerClient::bulkCreateSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                      const std::string& options) {
  return bulkCall(Operation::BulkCreate, requests, results, options);
}
OvResult BrokerClient::bulkRemoveSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                      const std::string& options) {
  return bulkCall(Operation::BulkRemove, requests, results, options);
}
OvResult BrokerClient::bulkBrowseSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                      const std::string& options) {
  return bulkCall(Operation::BulkBrowse, requests, results, options);
}
OvResult BrokerClient::bulkReadMetadataSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                            const std::string& options) {
  return bulkCall(Operation::BulkMetadata, requests, results, options);
}

}  // namespace orvane::client
