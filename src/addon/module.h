// Per-environment state of the module (Node-API instance data), so that the
// module works in worker threads beside the main thread: each environment
// has its own constructor references and its own list of live systems.
//
// Teardown order when an environment ends (process exit, worker terminated):
//  1. the cleanup hook registered here closes every live system (so does a
//     listener of the process 'exit' event, because process.exit() on the
//     main thread skips the cleanup hooks): each system
//     closes its clients (their subscriptions first) and providers (stop,
//     nodes), then destroys its middleware system, joining its threads;
//  2. Node-API runs the finalizers of the remaining wrapped objects, whose
//     destructors find everything closed already (teardown is idempotent);
//  3. the Module itself is deleted, releasing the constructor references.
#pragma once

#include <napi.h>

#include <memory>

#include "addon/instance_registry.h"
#include "addon/live_list.h"
#include "addon/object_builders.h"
#include "provider/turn_answer_batch.h"

class WrappedOrvaneSystem;
class WrappedProviderNodeResult;

namespace addon {

class Module : public Napi::Addon<Module> {
 public:
  Module(Napi::Env env, Napi::Object exports);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  static Module& of(Napi::Env env) { return *env.GetInstanceData<Module>(); }

  // Constructors of the classes the module instantiates itself.
  Napi::FunctionReference subscriptionConstructor;
  Napi::FunctionReference clientConstructor;
  Napi::FunctionReference providerConstructor;
  Napi::FunctionReference providerNodeResultConstructor;
  // Builds a subscription callback's arguments and calls it (notification_caller.h).
  Napi::FunctionReference notificationCaller;

  // Set around the construction of a Subscription for the non-blocking
  // client, whose middleware creation then runs on a thread of its own
  // (WrappedSubscription::startCreation) instead of in the constructor.
  bool deferSubscriptionCreation = false;

  // Builders of the frozen result objects.
  ObjectBuilders builders;

  // The live ProviderNodeResult objects, which setResult checks its
  // receiver against.
  InstanceRegistry<WrappedProviderNodeResult> providerNodeResults;

  // The answers that provider callbacks give during one turn of the event
  // loop, sent together.
  TurnAnswerBatch turnAnswers;

  // Live systems, closed by the environment's cleanup hook.
  void addSystem(WrappedOrvaneSystem* system);
  void removeSystem(WrappedOrvaneSystem* system);

 private:
  static void closeAll(Module* module);
  void closeOnProcessExit();

  Napi::Env env_;
  LiveList<WrappedOrvaneSystem> systems_;
};

// Calls `constructor` with `args` inside an escapable handle scope. Returns
// the new object, or an empty object with the exception still pending.
Napi::Object construct(Napi::Env env, Napi::FunctionReference& constructor,
                       const std::initializer_list<napi_value>& args);

}  // namespace addon
