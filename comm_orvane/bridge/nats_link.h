// The bridge's connection to the NATS servers: TLS and credentials as the
// options say, reconnects without end, short pings so that a frozen server
// is noticed within seconds, and requests sent at once rather than on the
// client's flush timer.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_options.h"
#include "bridge/credentials_file.h"
#include "bridge/nats_handles.h"
#include "bridge/nats_limits.h"
#include "middleware/ov_result.h"

namespace orvane::bridge {

class NatsLink {
 public:
  NatsLink() = default;
  NatsLink(const NatsLink&) = delete;
  NatsLink& operator=(const NatsLink&) = delete;
  ~NatsLink();

  // Starts connecting; OV_OK also while no server answers yet (the link
  // keeps trying). `error` never holds a credential.
  OvResult open(const BridgeOptions& options, const NatsCredentials& credentials, std::string& error);
  void close();

  natsConnection* connection() const { return connection_.get(); }
  bool connected() const;
  NatsLimits limits() const;

  // Called on a NATS thread when the link is lost and when it is back.
  void onDisconnect(std::function<void()> callback);
  void onReconnect(std::function<void()> callback);
  // Called on a NATS thread with the subject of a publish the server's
  // permissions refused (it drops the message and says so only this way).
  void onPublishDenied(std::function<void(const std::string& subject)> callback);

  // OV_OK, or OV_CLIENT_NOT_CONNECTED while the link is down: a message is
  // not buffered for a later reconnect, where it would arrive after its
  // sender has given up on it.
  OvResult publish(const std::string& subject, const std::string& reply, const void* data, size_t size);

 private:
  static void disconnected(natsConnection*, void* self);
  static void reconnected(natsConnection*, void* self);
  static void closed(natsConnection* connection, void*);
  static void asyncError(natsConnection* connection, natsSubscription*, natsStatus status, void* self);

  NatsOptionsHandle options_;
  NatsConnectionHandle connection_;
  size_t maxControlLine_ = kDefaultMaxControlLine;
  std::mutex callbacksMutex_;
  std::vector<std::function<void()>> onDisconnect_;
  std::vector<std::function<void()>> onReconnect_;
  std::vector<std::function<void(const std::string&)>> onPublishDenied_;
};

// The status's text, for messages.
std::string natsError(natsStatus status);

}  // namespace orvane::bridge
