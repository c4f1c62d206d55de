#include "provider/provider_requests.h"

#include <utility>

#include "addon/module.h"
#include "provider/wrapped_provider_node_result.h"
#include "variant/to_js.h"

// JavaScript thread. The external hands the ProviderNodeResult constructor
// the context itself, which the new object takes; a context still here
// afterwards was never taken and is dropped. Every argument is built
// before the call: the callback may answer at once, and answering frees
// the context.
void ProviderRequests::Delivery::deliver(Napi::Env env, Napi::Function, Napi::ObjectReference* provider,
                                         std::unique_ptr<NodeRequest> request) {
  Napi::HandleScope scope(env);
  addon::Module& module = addon::Module::of(env);
  std::unique_ptr<ResponseCallbackContext>& context = request->context;
  ResponseCallbackContext* raw = context.get();
  Napi::Function callback = request->callbacks->get(request->slot);
  Napi::Value handover = Napi::External<std::unique_ptr<ResponseCallbackContext>>::New(env, &context);
  Napi::String address = Napi::String::New(env, raw->address);
  module.turnAnswers.holdForThisTurn();
  const orvane::Variant* data = raw->data.get();
  Napi::Object self = provider->Value();
  // Collected: the provider was dropped while not serving, and its
  // finalizer is about to close this node.
  if (self.IsEmpty()) return drop(std::move(request));
  Napi::Function resultClass = module.providerNodeResultConstructor.Value();
  Napi::Value thrown =
      data == nullptr
          ? module.builders.deliverRequest(env, callback, self, resultClass, handover, address)
          : module.builders.deliverRequest(env, callback, self, resultClass, handover, address,
                                           addon::toJsValue(env, *data), Napi::String::New(env, data->typeName()));
  if (context != nullptr) drop(std::move(request));
  if (!thrown.IsArray()) return;  // returned, or an exception left pending for the process
  // A callback that threw before it answered will not answer: its client
  // hears OV_FAILED now instead of waiting out its timeout. The exception
  // reaches the process's uncaught-exception handling.
  Napi::Array pair = thrown.As<Napi::Array>();
  Napi::Value result = pair.Get(uint32_t{0});
  Napi::Value error = pair.Get(uint32_t{1});
  if (result.IsObject()) {
    WrappedProviderNodeResult* answer = WrappedProviderNodeResult::unwrapChecked(env, result);
    if (answer != nullptr) answer->failUnanswered();
  }
  if (!env.IsExceptionPending()) napi_fatal_exception(env, error);
}

// Any thread: the function was closing, or the environment is gone. The
// request is answered so that its client does not wait for a time-out.
void ProviderRequests::Delivery::drop(std::unique_ptr<NodeRequest> request) {
  if (request->context->response) request->context->response(OV_FAILED, nullptr);
}

bool NodeCallbacks::keep(Napi::Env env, const std::array<Napi::Function, kSlotCount>& callbacks) {
  int given = 0;
  for (const Napi::Function& callback : callbacks) given += callback.IsEmpty() ? 0 : 1;
  if (given == 1) {
    for (const Napi::Function& callback : callbacks) {
      if (!callback.IsEmpty()) kept_ = Napi::Persistent(Napi::Value(callback));
    }
    return true;
  }
  Napi::Array table = Napi::Array::New(env, kSlotCount);
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    if (!callbacks[slot].IsEmpty() && !table.Set(slot, callbacks[slot])) return false;
  }
  kept_ = Napi::Persistent(Napi::Value(table));
  return !env.IsExceptionPending();
}

// Only asked for a slot that `keep` was given a function for.
Napi::Function NodeCallbacks::get(NodeSlot slot) const {
  Napi::Value kept = kept_.Value();
  if (kept.IsFunction()) return kept.As<Napi::Function>();
  return kept.As<Napi::Array>().Get(static_cast<uint32_t>(slot)).As<Napi::Function>();
}

ProviderRequests::ProviderRequests() = default;

ProviderRequests::~ProviderRequests() = default;

ProviderRequests::Function* ProviderRequests::attachNode(Napi::Env env, Napi::Object provider) {
  if (attached_ == 0) {
    function_ =
        Function::create(env, "ProviderNodeRequests", std::make_unique<Napi::ObjectReference>(Napi::Weak(provider)));
    if (function_ == nullptr) return nullptr;
  }
  ++attached_;
  return function_.get();
}

void ProviderRequests::detachNode() {
  if (--attached_ == 0) function_.reset();  // releases it; queued requests are still delivered
}
