// Takes the messages of a synchronous NATS subscription on a thread of its
// own. An asynchronous subscription hands each message from the client's
// reading thread to a delivery thread that sleeps between messages; this
// thread instead watches the subscription for a short while after each
// message (watch_window.h) and takes the next without being woken. Not for
// reply subjects: a synchronous subscription drops "no responders" without
// saying for which request.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "bridge/nats_handles.h"

namespace orvane::bridge {

// For an asynchronous subscription's callback, as it ends: watches the
// subscription until another message is there or the watch window has
// passed, so that the delivery thread takes the next one without sleeping.
void watchForNext(natsSubscription* subscription);

class SubscriptionPump {
 public:
  using Handler = std::function<void(NatsMsgHandle message)>;

  SubscriptionPump() = default;
  ~SubscriptionPump() { stop(); }
  SubscriptionPump(const SubscriptionPump&) = delete;
  SubscriptionPump& operator=(const SubscriptionPump&) = delete;

  // `subscription` stays the caller's and must outlive stop().
  void start(natsSubscription* subscription, Handler handler);
  // Returns once the handler is no longer running; the caller unsubscribes
  // first so that a blocked wait ends at once.
  void stop();

 private:
  void run(natsSubscription* subscription);

  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orvane::bridge
