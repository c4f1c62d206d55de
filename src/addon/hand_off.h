// Carries records from middleware threads to one JavaScript callback through
// a Node-API thread-safe function (unbounded queue, one owner). Every record
// has exactly one owner at a time and is freed in exactly one place:
//  - queued: the function's queue owns it until delivery;
//  - delivered: Traits::deliver receives it (JavaScript thread);
//  - not deliverable: Traits::drop receives it. That happens when the
//    environment is being torn down: the function is already closing at
//    queue time (on the producing thread), or a queued record meets a
//    torn-down environment (JavaScript thread, no environment). Drop must be
//    safe on any thread and never touch JavaScript; it answers or frees the
//    record so that nothing leaks.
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
//                       std::unique_ptr<Record> record);
//   static void drop(std::unique_ptr<Record> record);
#pragma once

#include <napi.h>

#include <memory>
#include <string>

namespace addon {

template <typename Context, typename Record, typename Traits>
class HandOff {
 public:
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // JavaScript thread. Creates the function with `context` (deleted by the
  // function's finalizer once it has drained). Returns null with an Error
  // pending when Node-API refuses; `context` is then deleted here.
  static std::unique_ptr<HandOff> create(Napi::Env env, Napi::Function callback, const std::string& resourceName,
                                         std::unique_ptr<Context> context) {
    Context* rawContext = context.get();
    Function function =
        Function::New(env, callback, resourceName, 0, 1, rawContext, &finalize, static_cast<void*>(nullptr));
    if (static_cast<napi_threadsafe_function>(function) == nullptr) {
      if (!env.IsExceptionPending()) Napi::Error::New(env).ThrowAsJavaScriptException();
      return nullptr;
    }
    context.release();  // owned by the function from here on
    return std::unique_ptr<HandOff>(new HandOff(function));
  }

  // Releases the function if the owner has not done so.
  ~HandOff() { release(); }

  // Any thread. Takes the record; with the unbounded queue the blocking call
  // never waits. Never after release() (see the rule above).
  void queue(std::unique_ptr<Record> record) {
    if (function_.BlockingCall(record.get()) == napi_ok) {
      record.release();
    } else {
      Traits::drop(std::move(record));
    }
  }

  // JavaScript thread. Releases the function once; later calls do nothing
  // and return true. Records already queued are still delivered.
  bool release() {
    if (released_) return true;
    released_ = true;
    return function_.Release() == napi_ok;
  }

 private:
  static void callJs(Napi::Env env, Napi::Function callback, Context* context, Record* data) {
    std::unique_ptr<Record> record(data);
    if (record == nullptr) return;
    if (static_cast<napi_env>(env) == nullptr) {
      Traits::drop(std::move(record));
      return;
    }
    Traits::deliver(env, callback, context, std::move(record));
    raisePending(env);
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

  static void finalize(Napi::Env, void*, Context* context) { delete context; }

  using Function = Napi::TypedThreadSafeFunction<Context, Record, &HandOff::callJs>;

  explicit HandOff(Function function) : function_(function) {}

  Function function_;
  bool released_ = false;
};

}  // namespace addon
