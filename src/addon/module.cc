#include "addon/module.h"

#include "addon/raise_failure.h"
#include "client/wrapped_client.h"
#include "pipeline/wrapped_pipelined_channel.h"
#include "provider/wrapped_provider.h"
#include "provider/wrapped_provider_node_result.h"
#include "subscription/wrapped_subscription.h"
#include "system/wrapped_orvane_system.h"

namespace addon {

Module::Module(Napi::Env env, Napi::Object exports) : builders(env), turnAnswers(env), env_(env) {
  // The exports object gets the classes in this order, which JavaScript can see.
  WrappedSubscription::Initialize(env, exports, *this);
  WrappedClient::Initialize(env, exports, *this);
  WrappedPipelinedChannel::Initialize(env, exports, *this);
  WrappedProvider::Initialize(env, exports, *this);
  WrappedProviderNodeResult::Initialize(env, exports, *this);
  WrappedOrvaneSystem::Initialize(env, exports, *this);
  DefineAddon(exports, {});

  // Registered after Node-API's own hook for this environment, so it runs
  // before the environment's finalizers (hooks run in reverse order).
  napi_status status = napi_add_env_cleanup_hook(
      env_, [](void* data) { closeAll(static_cast<Module*>(data)); }, this);
  if (status != napi_ok) addon::raiseFailure(env_);
  closeOnProcessExit();
}

// process.exit() on the main thread ends the process without running the
// environment's cleanup hooks, while middleware threads still run; its
// 'exit' event is the last point where the systems can be closed cleanly.
void Module::closeOnProcessExit() {
  Napi::Value process = env_.Global().Get("process");
  if (!process.IsObject()) return;
  Napi::Value on = process.As<Napi::Object>().Get("on");
  if (!on.IsFunction()) return;
  napi_value listener = nullptr;
  napi_status status = napi_create_function(
      env_, "closeOrvaneSystems", NAPI_AUTO_LENGTH,
      [](napi_env env, napi_callback_info info) -> napi_value {
        void* data = nullptr;
        if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) == napi_ok) {
          closeAll(static_cast<Module*>(data));
        }
        return nullptr;
      },
      this, &listener);
  if (status != napi_ok) {
    addon::raiseFailure(env_);
    return;
  }
  on.As<Napi::Function>().Call(process, {Napi::String::New(env_, "exit"), listener});
}

// Runs last in the environment's teardown (see the header); by then every
// system has closed and the references are released with the environment.
Module::~Module() = default;

void Module::addSystem(WrappedOrvaneSystem* system) { systems_.add(system); }

void Module::removeSystem(WrappedOrvaneSystem* system) { systems_.remove(system); }

void Module::closeAll(Module* module) {
  module->turnAnswers.release();  // while their providers are still there to send them
  for (WrappedOrvaneSystem* system : module->systems_.takeAllNewestFirst()) system->close();
}

Napi::Object construct(Napi::Env env, Napi::FunctionReference& constructor,
                       const std::initializer_list<napi_value>& args) {
  Napi::EscapableHandleScope scope(env);
  Napi::Object object = constructor.New(args);
  if (env.IsExceptionPending() || object.IsEmpty()) return Napi::Object();
  return scope.Escape(object).As<Napi::Object>();
}

}  // namespace addon

// Plain C entry points napi_register_module_v1 and
// node_api_module_get_api_version_v1 (returning NAPI_VERSION, 8).
using addon::Module;
NODE_API_ADDON(Module)
