/*
 * Brings the end of each subscription's creation from its own thread to onDone_ on the JavaScript
 * thread. start() lists the creation under an id, the thread queues a Done through the shared
 * Sink, and deliver() passes it to the owner, which calls take() to remove the entry. An abandoned
 * creation stays listed until its Done comes.
 */
#include "pipeline/subscription_creations.h"

#include <utility>

#include "subscription/wrapped_subscription.h"

void SubscriptionCreations::Traits::deliver(Napi::Env, Napi::Function, Context* context, std::unique_ptr<Done> done) {
  if (context->owner != nullptr) context->owner->onDone_(done->id, done->code);
}

std::unique_ptr<SubscriptionCreations> SubscriptionCreations::create(Napi::Env env, OnDone onDone) {
  std::unique_ptr<SubscriptionCreations> creations(new SubscriptionCreations());
  auto context = std::make_unique<Context>();
  Context* context_ptr = context.get();
  creations->handOff_ = DoneHandOff::create(env, "SubscriptionCreations", std::move(context));
  if (creations->handOff_ == nullptr) return nullptr;
  // Pending calls keep the loop alive with their own timers.
  creations->handOff_->unref(env);
  creations->context_ = context_ptr;
  creations->context_->owner = creations.get();
  creations->onDone_ = std::move(onDone);
  creations->sink_->handOff = creations->handOff_.get();
  return creations;
}

int64_t SubscriptionCreations::start(Napi::Object object, WrappedSubscription* subscription) {
  // Counts down from 0: the first creation is -1, the next -2.
  const int64_t id = --lastId_;
  pending_.emplace(id, Pending{Napi::Persistent(object), subscription});
  subscription->startCreation([sink = sink_, id](OvResult code) {
    // Held while queueing too, so that close() cannot release the hand-off between the test and
    // the call.
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (sink->handOff != nullptr) sink->handOff->queue(std::make_unique<Done>(Done{id, code}));
  });
  return id;
}

bool SubscriptionCreations::take(int64_t id, Napi::Object& object, WrappedSubscription*& subscription) {
  subscription = nullptr;
  const auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  const bool wanted = !it->second.abandoned;
  object = it->second.object.Value();
  subscription = it->second.subscription;
  pending_.erase(it);
  return wanted;
}

void SubscriptionCreations::abandon(int64_t id) {
  const auto it = pending_.find(id);
  if (it != pending_.end()) it->second.abandoned = true;
}

void SubscriptionCreations::close() {
  if (handOff_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->handOff = nullptr;
  }
  // A Done queued before the close may still be delivered; it then finds no owner.
  context_->owner = nullptr;
  handOff_->release();
  handOff_.reset();
  // The subscriptions stay with their client, which closes them.
  pending_.clear();
}
