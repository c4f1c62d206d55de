// The createSubscription calls of a pipelined channel under way: each
// Subscription makes its middleware subscription on a thread of its own
// (WrappedSubscription::startCreation), and the broker's verdict comes back
// to the JavaScript thread through a hand-off, to `onDone(id, code)`.
// JavaScript knows a creation by a negative id, apart from the requests'.
//
// The threads queue under a lock that close() takes to let go of the
// hand-off, so that none queues after its release; the subscriptions
// themselves, listed by their client, join their threads when closed.
//
// Threading: the JavaScript thread, but for the threads' queueing.
#pragma once

#include <napi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "addon/hand_off.h"
#include "middleware/ov_result.h"

class WrappedSubscription;

class SubscriptionCreations {
 public:
  using OnDone = std::function<void(int64_t id, OvResult code)>;

  // Null with an Error pending when Node-API refuses.
  static std::unique_ptr<SubscriptionCreations> create(Napi::Env env, OnDone onDone);
  ~SubscriptionCreations() { close(); }
  SubscriptionCreations(const SubscriptionCreations&) = delete;
  SubscriptionCreations& operator=(const SubscriptionCreations&) = delete;

  // Starts the creation of `subscription`, whose object is held until done.
  int64_t start(Napi::Object object, WrappedSubscription* subscription);
  // A finished creation: its object and subscription, taken from the list;
  // false for one abandoned or unknown, which `subscription` then names
  // (null when unknown).
  bool take(int64_t id, Napi::Object& object, WrappedSubscription*& subscription);
  // Its caller no longer waits (a timeout or an abort).
  void abandon(int64_t id);
  // No onDone from here on. Idempotent.
  void close();

  struct Done {
    int64_t id;
    OvResult code;
  };
  struct Context {
    SubscriptionCreations* owner = nullptr;
  };
  struct Traits {
    static void deliver(Napi::Env env, Napi::Function callback, Context* context, std::unique_ptr<Done> done);
    static void drop(std::unique_ptr<Done>) {}
  };
  using DoneHandOff = addon::HandOff<Context, Done, Traits>;

 private:
  struct Pending {
    Napi::ObjectReference object;
    WrappedSubscription* subscription;
    bool abandoned = false;
  };
  // Shared with the threads: the hand-off while it may be queued to.
  struct Sink {
    std::mutex mutex;
    DoneHandOff* handOff = nullptr;  // under mutex
  };

  SubscriptionCreations() = default;

  OnDone onDone_;
  std::unique_ptr<DoneHandOff> handOff_;
  Context* context_ = nullptr;  // the hand-off's
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::unordered_map<int64_t, Pending> pending_;
  int64_t lastId_ = 0;
};
