/*
 * Sets up one NATS connection, keeps it alive and passes its events on to the callbacks registered
 * here. open() collects the options, connects and stores the handle; from then on the library's
 * threads call the static handlers, which find the link through the pointer given with the
 * options. The callback lists are shared between those threads and the callers, and
 * callbacksMutex_ guards them. It stays locked while callbacks run, so a callback must not
 * register another one or close the link.
 */
#include "bridge/nats_link.h"

#include <cstdio>
#include <string_view>

namespace orvane::bridge {

namespace {

// With a ping every 2 s and two allowed to go unanswered, the third tick without an answer gives
// the server up, about six seconds after it froze.
constexpr int64_t kPingIntervalMs = 2000;
constexpr int kMaxPingsOut = 2;
constexpr int64_t kReconnectWaitMs = 250;
constexpr int64_t kConnectTimeoutMs = 2000;

// Collects the first failure of a chain of option calls.
struct StatusChain {
  natsStatus status = NATS_OK;
  std::string what;
  void check(natsStatus s, const char* step) {
    // Later steps still run after a failure, since their calls are arguments evaluated before
    // check() is entered; only the first failure is kept, with the step that names it.
    if (status == NATS_OK && s != NATS_OK) {
      status = s;
      what = step;
    }
  }
};

}  // namespace

std::string natsError(natsStatus status) {
  const char* text = natsStatus_GetText(status);
  return text != nullptr ? text : "NATS error";
}

NatsLink::~NatsLink() { close(); }

OvResult NatsLink::open(const BridgeOptions& options, const NatsCredentials& credentials, std::string& error) {
  natsOptions* raw = nullptr;
  if (natsOptions_Create(&raw) != NATS_OK) {
    error = "cannot make NATS options";
    return OV_OUT_OF_MEMORY;
  }
  // Owned from here on, so each early return below leaves the options to the handle. `raw` stays
  // valid as a plain pointer to them.
  options_.reset(raw);
  // These pointers borrow the strings in `options`, which outlive the call that reads them.
  std::vector<const char*> urls;
  for (const std::string& url : options.natsUrls) urls.push_back(url.c_str());
  const std::string name = "orvane-bridge/" + options.site;

  StatusChain chain;
  chain.check(natsOptions_SetServers(raw, urls.data(), static_cast<int>(urls.size())), "--nats");
  // The servers in the order given: the nearest first, the others for a failover.
  chain.check(natsOptions_SetNoRandomize(raw, true), "--nats");
  chain.check(natsOptions_SetName(raw, name.c_str()), "name");
  chain.check(natsOptions_SetSendAsap(raw, true), "send at once");
  chain.check(natsOptions_SetPingInterval(raw, kPingIntervalMs), "ping interval");
  chain.check(natsOptions_SetMaxPingsOut(raw, kMaxPingsOut), "pings out");
  chain.check(natsOptions_SetTimeout(raw, kConnectTimeoutMs), "connect timeout");
  // A negative count means no limit on the attempts.
  chain.check(natsOptions_SetMaxReconnect(raw, -1), "reconnects");
  chain.check(natsOptions_SetReconnectWait(raw, kReconnectWaitMs), "reconnect wait");
  // A first connection made late, after this call has returned, reports through the same handler
  // as a reconnect, so the onReconnect callbacks run for it too.
  chain.check(natsOptions_SetRetryOnFailedConnect(raw, true, &NatsLink::reconnected, this), "retry");
  // The library keeps `this` for as long as the connection lives, so the link must stay at its
  // address; the deleted copy operations keep it there.
  chain.check(natsOptions_SetDisconnectedCB(raw, &NatsLink::disconnected, this), "callbacks");
  chain.check(natsOptions_SetReconnectedCB(raw, &NatsLink::reconnected, this), "callbacks");
  chain.check(natsOptions_SetErrorHandler(raw, &NatsLink::asyncError, this), "callbacks");
  // Gets no link pointer, since it only prints; it can therefore still run while the link is being
  // torn down.
  chain.check(natsOptions_SetClosedCB(raw, &NatsLink::closed, nullptr), "callbacks");
  if (options.tls) chain.check(natsOptions_SetSecure(raw, true), "--tls");
  if (!options.tlsCaFile.empty())
    chain.check(natsOptions_LoadCATrustedCertificates(raw, options.tlsCaFile.c_str()), "--tls-ca");
  if (!options.tlsCertFile.empty())
    chain.check(natsOptions_LoadCertificatesChain(raw, options.tlsCertFile.c_str(), options.tlsKeyFile.c_str()),
                "--tls-cert/--tls-key");
  if (!credentials.user.empty())
    chain.check(natsOptions_SetUserInfo(raw, credentials.user.c_str(), credentials.password.c_str()),
                "credentials (user)");
  if (!credentials.token.empty())
    chain.check(natsOptions_SetToken(raw, credentials.token.c_str()), "credentials (token)");
  if (!credentials.credsFile.empty())
    chain.check(natsOptions_SetUserCredentialsFromFiles(raw, credentials.credsFile.c_str(), nullptr),
                "credentials (creds)");
  if (chain.status != NATS_OK) {
    // Made of the step's name and the status text only, so a refused password or token does not
    // show up in it.
    error = chain.what + ": " + natsError(chain.status);
    return OV_INVALID_CONFIGURATION;
  }
  maxControlLine_ = options.maxControlLine;

  natsConnection* connection = nullptr;
  const natsStatus status = natsConnection_Connect(&connection, raw);
  // With retries on, "not yet connected" comes back with a live handle.
  if (status != NATS_OK && status != NATS_NOT_YET_CONNECTED) {
    error = "cannot connect to NATS: " + natsError(status);
    return OV_CLIENT_NOT_CONNECTED;
  }
  if (status == NATS_NOT_YET_CONNECTED) {
    const char* why = nullptr;
    // The connection's own last error tells more than the status, which here says just "not yet";
    // the status text is the fallback when there is none.
    natsConnection_GetLastError(connection, &why);
    std::fprintf(stderr, "orvane-bridge: not connected to NATS yet (%s), retrying\n",
                 why != nullptr && *why != '\0' ? why : natsError(status).c_str());
  }
  connection_.reset(connection);
  return OV_OK;
}

void NatsLink::close() {
  // Closing calls the disconnect handlers; those of this side's own close
  // must not run, since the objects that registered them may be gone (a
  // start that failed halfway unwinds them before the link).
  {
    // The handlers hold this mutex while they run callbacks, so taking it also waits for a
    // disconnect or reconnect callback already under way. Once the lists are empty, none of those
    // can start again.
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    onDisconnect_.clear();
    onReconnect_.clear();
  }
  // Closed while the handle is still owned, then destroyed, and the options go last. After this
  // connected() is false and publish() refuses.
  if (connection_) natsConnection_Close(connection_.get());
  connection_.reset();
  options_.reset();
}

bool NatsLink::connected() const {
  return connection_ && natsConnection_Status(connection_.get()) == NATS_CONN_STATUS_CONNECTED;
}

NatsLimits NatsLink::limits() const {
  NatsLimits limits;
  limits.maxControlLine = maxControlLine_;
  // Only a connected server has announced a payload limit; before that the default of 1024 * 1024
  // = 1048576 bytes stands. The control line limit comes from the options in either case.
  if (connected()) {
    const int64_t announced = natsConnection_GetMaxPayload(connection_.get());
    if (announced > 0) limits.maxPayload = announced;
  }
  return limits;
}

void NatsLink::onDisconnect(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  onDisconnect_.push_back(std::move(callback));
}

void NatsLink::onReconnect(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  onReconnect_.push_back(std::move(callback));
}

OvResult NatsLink::publish(const std::string& subject, const std::string& reply, const void* data, size_t size) {
  // Without this test the client library would buffer the message during a reconnect and send it
  // later.
  if (!connected()) return OV_CLIENT_NOT_CONNECTED;
  const natsStatus status =
      reply.empty() ? natsConnection_Publish(connection_.get(), subject.c_str(), data, static_cast<int>(size))
                    : natsConnection_PublishRequest(connection_.get(), subject.c_str(), reply.c_str(), data,
                                                    static_cast<int>(size));
  if (status == NATS_OK) return OV_OK;
  if (status == NATS_MAX_PAYLOAD) return OV_LIMIT_MAX;
  // The link can drop between the test above and the call, so these two statuses give the same
  // code as that test.
  return status == NATS_CONNECTION_CLOSED || status == NATS_CONNECTION_DISCONNECTED ? OV_CLIENT_NOT_CONNECTED
                                                                                    : OV_COMMUNICATION_ERROR;
}

void NatsLink::disconnected(natsConnection*, void* self) {
  auto* link = static_cast<NatsLink*>(self);
  std::fprintf(stderr, "orvane-bridge: NATS link lost, reconnecting\n");
  std::lock_guard<std::mutex> lock(link->callbacksMutex_);
  // Runs in order of registration, on the library's thread and under the lock, so a slow callback
  // holds up the ones after it and also close().
  for (const auto& callback : link->onDisconnect_) callback();
}

void NatsLink::closed(natsConnection* connection, void*) {
  // For good: a server that refuses this client (TLS, authorization).
  const char* why = nullptr;
  natsConnection_GetLastError(connection, &why);
  std::fprintf(stderr, "orvane-bridge: NATS link closed%s%s\n", why != nullptr && *why != '\0' ? ": " : "",
               why != nullptr ? why : "");
}

void NatsLink::reconnected(natsConnection*, void* self) {
  auto* link = static_cast<NatsLink*>(self);
  std::fprintf(stderr, "orvane-bridge: NATS link back\n");
  std::lock_guard<std::mutex> lock(link->callbacksMutex_);
  for (const auto& callback : link->onReconnect_) callback();
}

void NatsLink::asyncError(natsConnection* connection, natsSubscription*, natsStatus status, void* self) {
  const char* text = nullptr;
  natsConnection_GetLastError(connection, &text);
  // The subject of a refused publish is found only in this text, not in the status, so the text is
  // kept for the search below.
  const std::string detail = text != nullptr ? text : natsError(status);
  std::fprintf(stderr, "orvane-bridge: NATS: %s\n", detail.c_str());
  if (status != NATS_NOT_PERMITTED) return;
  // 'Permissions Violation for Publish to "<subject>"'
  constexpr std::string_view kPublish = "Publish to \"";
  const size_t at = detail.find(kPublish);
  // A refused subscription has the same status but not this wording; it ends here, printed and
  // nothing more.
  if (at == std::string::npos) return;
  // In 'Permissions Violation for Publish to "a.b"' the phrase is found at 26 and is 12 long, so
  // the subject starts at 38, the closing quote is at 41, and the 3 characters between them are
  // a.b.
  const size_t start = at + kPublish.size();
  const size_t end = detail.find('"', start);
  if (end == std::string::npos) return;
  const std::string subject = detail.substr(start, end - start);
  auto* link = static_cast<NatsLink*>(self);
  std::lock_guard<std::mutex> lock(link->callbacksMutex_);
  for (const auto& callback : link->onPublishDenied_) callback(subject);
}

void NatsLink::onPublishDenied(std::function<void(const std::string&)> callback) {
  std::lock_guard<std::mutex> lock(callbacksMutex_);
  onPublishDenied_.push_back(std::move(callback));
}

}  // namespace orvane::bridge
