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
  // Deleted by the function's finalizer, after the last call.
  struct Shared {
    std::unique_ptr<Context> context;
    std::mutex mutex;
    std::vector<std::unique_ptr<Record>> waiting;  // under mutex
    bool called = false;                           // under mutex: a call of the function is on its way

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

  // JavaScript thread. Creates the function with `context` (deleted by the
  // function's finalizer once it has drained). Returns null with an Error
  // pending when Node-API refuses; `context` is then deleted here.
  static std::unique_ptr<HandOff> create(Napi::Env env, Napi::Function callback, const std::string& resourceName,
                                         std::unique_ptr<Context> context) {
    auto shared = std::make_unique<Shared>();
    shared->context = std::move(context);
    Function function =
        Function::New(env, callback, resourceName, 0, 1, shared.get(), &finalize, static_cast<void*>(nullptr));
    return adopt(env, function, std::move(shared));
  }

  // The same without a JavaScript function: Traits::deliver then receives an
  // empty callback and finds the function to call in the record.
  static std::unique_ptr<HandOff> create(Napi::Env env, const std::string& resourceName,
                                         std::unique_ptr<Context> context) {
    auto shared = std::make_unique<Shared>();
    shared->context = std::move(context);
    Function function = Function::New(env, resourceName, 0, 1, shared.get(), &finalize, static_cast<void*>(nullptr));
    return adopt(env, function, std::move(shared));
  }

  // Releases the function if the owner has not done so.
  ~HandOff() { release(); }

  // Any thread. Takes the record; with the unbounded queue the blocking call
  // never waits. Never after release() (see the rule above).
  void queue(std::unique_ptr<Record> record) {
    bool call = false;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->waiting.push_back(std::move(record));
      call = !shared_->called;
      shared_->called = true;
    }
    // The function is closing: neither this record nor those before it
    // that wait for this call will be delivered.
    if (call && function_.BlockingCall(shared_) != napi_ok) Shared::dropAll(shared_->take());
  }

  // JavaScript thread. Releases the function once; later calls do nothing
  // and return true. Records already queued are still delivered.
  bool release() {
    if (released_) return true;
    released_ = true;
    return function_.Release() == napi_ok;
  }

 private:
  static void callJs(Napi::Env env, Napi::Function callback, Shared* shared, Shared* data) {
    if (data == nullptr) return;
    std::vector<std::unique_ptr<Record>> records = shared->take();
    if (static_cast<napi_env>(env) == nullptr) {
      Shared::dropAll(std::move(records));
      return;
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
  // down) are dropped with it.
  static void finalize(Napi::Env, void*, Shared* shared) {
    Shared::dropAll(shared->take());
    delete shared;
  }

  using Function = Napi::TypedThreadSafeFunction<Shared, Shared, &HandOff::callJs>;

  static std::unique_ptr<HandOff> adopt(Napi::Env env, Function function, std::unique_ptr<Shared> shared) {
    if (static_cast<napi_threadsafe_function>(function) == nullptr) {
      addon::raiseFailure(env);
      return nullptr;
    }
    Shared* raw = shared.release();  // owned by the function from here on
    return std::unique_ptr<HandOff>(new HandOff(function, raw));
  }

  HandOff(Function function, Shared* shared) : function_(function), shared_(shared) {}

  Function function_;
  Shared* shared_;  // owned by the function
  bool released_ = false;
};

}  // namespace addon
