// Carries records from middleware threads to one JavaScript callback (or to
// the callback each record names) through a Node-API thread-safe function
// (unbounded queue, one owner). Records wait
// in a queue of this class, and the function is called once per batch: for
// the first record queued while no call is on its way. That call delivers
// every record queued by then, one deliver each, in queue order. A call of
// the function costs a lock, a callback scope and a microtask checkpoint
// on the JavaScript thread; a bulk request gives a provider hundreds of
// records at once. Promise jobs started by one delivery therefore run after
// the last delivery of its batch.
//
// Every record has exactly one owner at a time and is freed in exactly one
// place:
//  - queued: the queue owns it until delivery;
//  - delivered: Traits::deliver receives it (JavaScript thread);
//  - not deliverable: Traits::drop receives it. That happens when the
//    environment is being torn down: the function is already closing at
//    queue time (on the producing thread), or a queued record meets a
//    torn-down environment (JavaScript thread, no environment, or the
//    function's finalizer). Drop must be safe on any thread and never touch
//    JavaScript; it answers or frees the record so that nothing leaks.
//
// One rule for the owner: no queue() may start once release() has been
// called, because the function may be finalised as soon as it is released.
// The owner therefore releases only after its producers have stopped for
// good, relying on a guarantee of whoever runs them (the provider node: the
// middleware's unregisterNode and stop return only when no node call can
// start).
//
// Traits:
//   static void deliver(Napi::Env env, Napi::Function callback, Context* context,
//                       std::unique_ptr<Record> record);  // callback empty without one
//   static void drop(std::unique_ptr<Record> record);
#pragma once

#include <napi.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "addon/raise_failure.h"

namespace addon {

template <typename Context, typename Record, typename Traits>
class HandOff {
  // The function's context: the owner's context and the records waiting.
  // Held by the owner and by the function: the function lets go when it is
  // finalized, or, when a teardown finalizes it with a call still queued,
  // in that call, which then comes with no environment.
  struct Shared {
    std::unique_ptr<Context> context;
    std::mutex mutex;
    std::vector<std::unique_ptr<Record>> waiting;  // under mutex
    bool called = false;                           // under mutex: a call of the function is queued
    bool ended = false;                            // under mutex: finalized; nothing may call the function again
    bool orphaned = false;                         // under mutex: finalized with a call still queued
    std::shared_ptr<Shared> heldByFunction;        // under mutex

    std::vector<std::unique_ptr<Record>> take() {
      std::lock_guard<std::mutex> lock(mutex);
      called = false;
      return std::move(waiting);
    }

    static void dropAll(std::vector<std::unique_ptr<Record>> records) {
      for (std::unique_ptr<Record>& record : records) Traits::drop(std::move(record));
    }
  };

 public:
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // JavaScript thread. Creates the function with `context`. Returns null
  // with an Error pending when Node-API refuses; `context` is then deleted
  // here.
  static std::unique_ptr<HandOff> create(Napi::Env env, Napi::Function callback, const std::string& resourceName,
                                         std::unique_ptr<Context> context) {
    auto shared = std::make_shared<Shared>();
    shared->context = std::move(context);
    Function function =
        Function::New(env, callback, resourceName, 0, 1, shared.get(), &finalize, static_cast<void*>(nullptr));
    return adopt(env, function, std::move(shared));
  }

  // The same without a JavaScript function: Traits::deliver then receives an
  // empty callback and finds the function to call in the record.
  static std::unique_ptr<HandOff> create(Napi::Env env, const std::string& resourceName,
                                         std::unique_ptr<Context> context) {
    auto shared = std::make_shared<Shared>();
    shared->context = std::move(context);
    Function function = Function::New(env, resourceName, 0, 1, shared.get(), &finalize, static_cast<void*>(nullptr));
    return adopt(env, function, std::move(shared));
  }

  // Releases the function if the owner has not done so.
  ~HandOff() { release(); }

  // Any thread. Takes the record; with the unbounded queue the blocking call
  // never waits. Never after release() (see the rule above). The function
  // is called under the mutex, so that a teardown's finalizer, which takes
  // it too, cannot end the function between the check and the call.
  void queue(std::unique_ptr<Record> record) {
    std::vector<std::unique_ptr<Record>> undeliverable;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->ended) {
        undeliverable.push_back(std::move(record));
      } else {
        shared_->waiting.push_back(std::move(record));
        if (!shared_->called) {
          shared_->called = true;
          // Closing: neither this record nor those waiting for this call
          // will be delivered.
          if (function_.BlockingCall(shared_.get()) != napi_ok) {
            shared_->called = false;
            undeliverable = std::move(shared_->waiting);
          }
        }
      }
    }
    Shared::dropAll(std::move(undeliverable));
  }

  // JavaScript thread. Releases the function once; later calls do nothing
  // and return true. Records already queued are still delivered.
  bool release() {
    if (released_) return true;
    released_ = true;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->ended) return true;  // finalized by a teardown: nothing left to release
    }
    return function_.Release() == napi_ok;
  }

 private:
  static void callJs(Napi::Env env, Napi::Function callback, Shared* shared, Shared* data) {
    if (data == nullptr) return;
    std::vector<std::unique_ptr<Record>> records = shared->take();
    if (static_cast<napi_env>(env) == nullptr) {
      Shared::dropAll(std::move(records));
      std::shared_ptr<Shared> hold;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->orphaned) hold = std::move(shared->heldByFunction);
      }
      return;  // `hold` lets go of the context after the mutex
    }
    for (std::unique_ptr<Record>& record : records) {
      Traits::deliver(env, callback, shared->context.get(), std::move(record));
      raisePending(env);
    }
  }
  // For a module of this Node-API version, Node.js only prints a warning for
  // an exception left pending by the call-back; hand it to the process's
  // uncaught-exception handling instead, as a throw from any other callback
  // would be. Plain Node-API calls, because the value may be the termination
  // of a worker, which node-addon-api's Error cannot hold; Node-API then
  // refuses the fatal exception and the termination goes on.
  static void raisePending(napi_env env) {
    bool pending = false;
    napi_value exception = nullptr;
    if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return;
    napi_fatal_exception(env, exception);
  }

  // Records still waiting when the function ends (the environment is torn
  // down) are dropped with it, and so is every record queued later. A
  // teardown runs the finalizer before the call still queued, which then
  // comes with no environment and lets go of the context.
  static void finalize(Napi::Env, void*, Shared* shared) {
    std::vector<std::unique_ptr<Record>> records;
    std::shared_ptr<Shared> hold;
    // The context may hold the owner's object: it goes now, as the owner
    // may be collected only once its function has ended.
    shared->context.reset();
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->ended = true;
      records = std::move(shared->waiting);
      if (shared->called) {
        shared->orphaned = true;
      } else {
        hold = std::move(shared->heldByFunction);
      }
    }
    Shared::dropAll(std::move(records));
  }

  using Function = Napi::TypedThreadSafeFunction<Shared, Shared, &HandOff::callJs>;

  static std::unique_ptr<HandOff> adopt(Napi::Env env, Function function, std::shared_ptr<Shared> shared) {
    if (static_cast<napi_threadsafe_function>(function) == nullptr) {
      addon::raiseFailure(env);
      return nullptr;
    }
    shared->heldByFunction = shared;
    return std::unique_ptr<HandOff>(new HandOff(function, std::move(shared)));
  }

  HandOff(Function function, std::shared_ptr<Shared> shared) : function_(function), shared_(std::move(shared)) {}

  Function function_;
  std::shared_ptr<Shared> shared_;
  bool released_ = false;
};

}  // namespace addon
