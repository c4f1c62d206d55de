/*
 * Sends requests to other sites and hands each answer, or the reason there is none, to the
 * request's callback. request() files the callback in pending_ under a fresh number, puts that
 * number at the end of the reply subject and publishes. A reply, the timer, a refused publish or a
 * lost link then races to take the entry out, and whoever finds it under mutex_ makes the call.
 * Callbacks run after mutex_ is released, so they may send further requests.
 */
#include "bridge/request_tracker.h"

#include <charconv>
#include <vector>

#include "bridge/subscription_pump.h"

namespace orvane::bridge {

RequestTracker::~RequestTracker() { stop(); }

OvResult RequestTracker::start(std::string& error) {
  natsInbox* inbox = nullptr;
  if (natsInbox_Create(&inbox) != NATS_OK) {
    error = "cannot make a NATS inbox";
    return OV_OUT_OF_MEMORY;
  }
  inboxPrefix_ = inbox;
  natsInbox_Destroy(inbox);
  // The star stands for exactly one more token, the request's number.
  const std::string wildcard = inboxPrefix_ + ".*";
  natsSubscription* subscription = nullptr;
  const natsStatus status =
      natsConnection_Subscribe(&subscription, link_.connection(), wildcard.c_str(), &RequestTracker::onReply, this);
  if (status != NATS_OK) {
    error = "cannot subscribe to replies: " + natsError(status);
    return OV_COMMUNICATION_ERROR;
  }
  subscription_.reset(subscription);
  // No limit on waiting replies: at a limit the library would drop some, and their requests would
  // run into the timeout.
  natsSubscription_SetPendingLimits(subscription, -1, -1);
  // Replies already on their way when the link drops are lost with it.
  link_.onDisconnect([this] { failAll(OV_COMMUNICATION_ERROR); });
  link_.onPublishDenied([this](const std::string& subject) { failDenied(subject); });
  timer_.start();
  return OV_OK;
}

void RequestTracker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // stopping_ already turns new requests away, so once the timer and the subscription are gone,
  // failAll() ends what is left and nothing is added behind it.
  timer_.stop();
  if (subscription_) natsSubscription_Unsubscribe(subscription_.get());
  subscription_.reset();
  failAll(OV_COMMUNICATION_ERROR);
}

void RequestTracker::request(const std::string& subject, const Bytes& body, uint32_t timeoutMs,
                             ReplyCallback callback) {
  const NatsLimits limits = link_.limits();
  uint64_t id;
  std::string reply;
  bool refused = false;
  {
    // Filed before it is published, because the reply can arrive on another thread before
    // publish() returns.
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    reply = inboxPrefix_ + '.' + std::to_string(id);
    refused = stopping_;
    if (!refused && limits.controlLineFits(subject, reply) && limits.payloadFits(body.size())) {
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      pending_.emplace(id, Pending{std::move(callback), deadline, subject});
      timer_.add(id, deadline);
      // A moved-from function is in an unspecified state; null marks it as handed over for the
      // test below.
      callback = nullptr;
    }
  }
  if (callback) return callback(refused ? OV_CLIENT_NOT_CONNECTED : OV_LIMIT_MAX, nullptr);
  const OvResult sent = link_.publish(subject, reply, body.data(), body.size());
  // If a lost link has already ended the request, finish() finds no entry and does nothing.
  if (ovIsBad(sent)) finish(id, sent, nullptr);
}

void RequestTracker::onReply(natsConnection*, natsSubscription* subscription, natsMsg* message, void* self) {
  static_cast<RequestTracker*>(self)->takeReply(message);
  // A synchronous subscription would drop "no responders" without its
  // subject, so this one stays asynchronous and its delivery thread waits
  // here, awake, for the reply to the next request.
  watchForNext(subscription);
}

void RequestTracker::takeReply(natsMsg* message) {
  // Frees the message on every path out, after the callback has returned.
  NatsMsgHandle owned(message);
  const std::string_view subject = natsMsg_GetSubject(message);
  const size_t dot = subject.rfind('.');
  uint64_t id = 0;
  if (dot == std::string_view::npos) return;
  // From "_INBOX.abc.42" this reads 42. "42x" stops short of the end and is ignored, as is an
  // empty last token.
  const auto [at, ec] = std::from_chars(subject.data() + dot + 1, subject.data() + subject.size(), id);
  if (ec != std::errc() || at != subject.data() + subject.size()) return;
  if (natsMsg_IsNoResponders(message)) return finish(id, OV_RESOURCE_UNAVAILABLE, nullptr);
  finish(id, OV_OK, message);
}

void RequestTracker::finish(uint64_t id, OvResult status, natsMsg* reply) {
  ReplyCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;  // already timed out
    callback = std::move(found->second.callback);
    // The timer is given the same deadline the entry was added with, so both must come from
    // Pending.
    timer_.remove(id, found->second.deadline);
    pending_.erase(found);
  }
  callback(status, reply);
}

void RequestTracker::failDenied(const std::string& subject) {
  uint64_t oldest = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is ordered by number, so the first match is the oldest. Numbers start at 1, which
    // leaves 0 to mean that none was found.
    for (const auto& [id, pending] : pending_) {
      if (pending.subject == subject) {
        oldest = id;
        break;
      }
    }
  }
  // Called outside the block above, since finish() locks the same mutex.
  if (oldest != 0) finish(oldest, OV_PERMISSION_DENIED, nullptr);
}

void RequestTracker::failAll(OvResult status) {
  std::vector<ReplyCallback> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, pending] : pending_) callbacks.push_back(std::move(pending.callback));
    pending_.clear();
    timer_.clear();
  }
  for (auto& callback : callbacks) callback(status, nullptr);
}

}  // namespace orvane::bridge
