// Requests to other sites over NATS, many in flight at once: one inbox
// subscription takes every reply, matched by the last token of its subject,
// and one timer thread ends the requests that get none. Each request ends
// exactly once: with its reply, or with the code of what NATS reported.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "bridge/expiry_timer.h"
#include "bridge/message_codec.h"
#include "bridge/nats_handles.h"
#include "bridge/nats_link.h"
#include "middleware/ov_result.h"

namespace orvane::bridge {

// `reply` is null unless `status` is OV_OK; valid during the call only.
using ReplyCallback = std::function<void(OvResult status, natsMsg* reply)>;

class RequestTracker {
 public:
  explicit RequestTracker(NatsLink& link)
      : link_(link), timer_([this](uint64_t id) { finish(id, OV_TIMEOUT, nullptr); }) {}
  ~RequestTracker();
  RequestTracker(const RequestTracker&) = delete;
  RequestTracker& operator=(const RequestTracker&) = delete;

  OvResult start(std::string& error);
  void stop();

  // Ends with OV_LIMIT_MAX when the subject or the body is over the
  // server's limits, OV_CLIENT_NOT_CONNECTED while the link is down,
  // OV_RESOURCE_UNAVAILABLE when nobody serves the subject,
  // OV_PERMISSION_DENIED when the server's permissions refuse it, OV_TIMEOUT after
  // `timeoutMs`, OV_COMMUNICATION_ERROR when the link is lost meanwhile (the
  // request may have been served). Never sent twice.
  void request(const std::string& subject, const Bytes& body, uint32_t timeoutMs, ReplyCallback callback);

  // The limits requests are checked against.
  NatsLimits limits() const { return link_.limits(); }
  bool connected() const { return link_.connected(); }

 private:
  using Clock = ExpiryTimer::Clock;
  struct Pending {
    ReplyCallback callback;
    Clock::time_point deadline;
    std::string subject;
  };

  static void onReply(natsConnection*, natsSubscription* subscription, natsMsg* message, void* self);
  void takeReply(natsMsg* message);
  void finish(uint64_t id, OvResult status, natsMsg* reply);
  void failAll(OvResult status);
  // The oldest pending request to `subject`, refused by the server.
  void failDenied(const std::string& subject);

  NatsLink& link_;
  std::string inboxPrefix_;
  NatsSubscriptionHandle subscription_;
  std::mutex mutex_;
  std::map<uint64_t, Pending> pending_;
  uint64_t nextId_ = 1;
  bool stopping_ = false;
  ExpiryTimer timer_;
};

}  // namespace orvane::bridge
