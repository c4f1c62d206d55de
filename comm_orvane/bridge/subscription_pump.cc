#include "bridge/subscription_pump.h"

#include "bridge/watch_window.h"

namespace orvane::bridge {

namespace {

// A blocked wait's length, after which the thread looks at stopping_.
constexpr int64_t kBlockMs = 200;

// An error (a closed subscription) counts as pending, so that nobody
// waits on it.
bool hasPending(natsSubscription* subscription) {
  int pending = 0;
  return natsSubscription_GetPending(subscription, &pending, nullptr) != NATS_OK || pending > 0;
}

}  // namespace

void watchForNext(natsSubscription* subscription) {
  const auto until = std::chrono::steady_clock::now() + kWatchWindow;
  while (!hasPending(subscription) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

void SubscriptionPump::start(natsSubscription* subscription, Handler handler) {
  handler_ = std::move(handler);
  stopping_ = false;
  thread_ = std::thread([this, subscription] { run(subscription); });
}

void SubscriptionPump::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void SubscriptionPump::run(natsSubscription* subscription) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point watchUntil = Clock::now();
  while (!stopping_) {
    const bool watching = Clock::now() < watchUntil;
    // While watching, asks for a message only once one is there: an empty
    // poll of NextMsg formats an error text each time.
    if (watching && !hasPending(subscription)) {
      std::this_thread::yield();
      continue;
    }
    natsMsg* message = nullptr;
    const natsStatus status = natsSubscription_NextMsg(&message, subscription, watching ? 0 : kBlockMs);
    if (status == NATS_OK) {
      handler_(NatsMsgHandle(message));
      watchUntil = Clock::now() + kWatchWindow;
      continue;
    }
    if (status == NATS_TIMEOUT || status == NATS_SLOW_CONSUMER || status == NATS_NO_RESPONDERS) {
      if (watching) std::this_thread::yield();
      continue;
    }
    // Unsubscribed or the connection closed: nothing more will come.
    return;
  }
}

}  // namespace orvane::bridge
