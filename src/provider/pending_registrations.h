// Node registrations sent to the broker whose verdict has not reached
// JavaScript yet, in the order they were made. A provider that registers
// many nodes in a row (without awaiting each) then pays one broker round
// trip for all of them instead of one each; every registration still
// settles with its own result, in order.
//
// One thread-safe function of the provider, made with its first pending
// registration, carries the middleware's word that verdicts have come to
// the JavaScript thread. It keeps the event loop alive while any
// registration is pending, as a pending Promise of an open server must,
// and not otherwise; it holds the Provider object weakly (the provider
// keeps itself while any is pending). Making it once, not per pending
// spell, spares registrations awaited one by one a function each.
#pragma once

#include <napi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "addon/hand_off.h"
#include "provider/provider_node.h"

struct PendingRegistration {
  std::string address;
  std::unique_ptr<ProviderNode> node;
  ProviderNode::KeptCallbacks callbacks;
  Napi::Promise::Deferred deferred;
  uint64_t ticket;
};

class PendingRegistrations {
 public:
  // Called on the JavaScript thread when verdicts may have come.
  using Settle = std::function<void()>;

  PendingRegistrations();
  ~PendingRegistrations();
  PendingRegistrations(const PendingRegistrations&) = delete;
  PendingRegistrations& operator=(const PendingRegistrations&) = delete;

  // Any thread: what the middleware calls when a verdict comes. Holds no
  // reference to this object.
  std::function<void()> verdictListener() const;

  bool empty() const { return queue_.empty(); }
  bool holds(const std::string& address) const { return addresses_.count(address) != 0; }
  // JavaScript thread. Queues the registration; the first one creates the
  // function, which calls `settle` while `provider` lives. False with an
  // Error pending (and the registration handed back) if Node-API refuses it.
  bool add(Napi::Env env, Napi::Object provider, const Settle& settle, PendingRegistration& registration);
  // Any thread: settle soon. For a verdict that came before add() had
  // pointed the listener at the function.
  void wake() { signal_->fire(); }
  PendingRegistration& front() { return queue_.front(); }
  // JavaScript thread. Takes the oldest; taking the last lets the loop end.
  PendingRegistration take();
  // JavaScript thread, once nothing is pending: no verdict will be awaited
  // again. Releases the function.
  void close();

 private:
  struct Wake {};
  struct Target {
    Napi::ObjectReference provider;
    Settle settle;
  };
  struct Delivery {
    static void deliver(Napi::Env env, Napi::Function, Target* target, std::unique_ptr<Wake> wake);
    static void drop(std::unique_ptr<Wake>) {}
  };
  using Function = addon::HandOff<Target, Wake, Delivery>;
  // Where the listener sends its wakes: the current function, if any, and
  // whether a wake is already on its way (later ones would add nothing).
  struct Signal {
    std::mutex mutex;
    Function* function = nullptr;
    bool queued = false;
    void fire();
    void point(Function* target);
    void arrived();
  };

  std::shared_ptr<Signal> signal_;
  std::unique_ptr<Function> function_;
  std::deque<PendingRegistration> queue_;
  std::unordered_set<std::string> addresses_;
};
