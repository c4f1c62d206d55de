#include "provider/provider_node.h"

#include <utility>

#include "addon/call.h"
#include "addon/module.h"
#include "provider/wrapped_provider_node_result.h"
#include "variant/to_js.h"

namespace {

// Property names in slot order; the same order as attach reads them.
constexpr const char* kCallbackNames[] = {"onCreate", "onRemove", "onBrowse", "onMetadata", "onRead", "onWrite"};

}  // namespace

struct ProviderNode::Delivery {
  // JavaScript thread. The external hands the ProviderNodeResult constructor
  // `context` itself, which the new object takes; a context still here
  // afterwards was never taken and is dropped. Every argument is built
  // before the call: the callback may answer at once, and answering frees
  // the context.
  static void deliver(Napi::Env env, Napi::Function callback, Napi::ObjectReference* provider,
                      std::unique_ptr<ResponseCallbackContext> context) {
    Napi::HandleScope scope(env);
    addon::Module& module = addon::Module::of(env);
    ResponseCallbackContext* raw = context.get();
    Napi::Value handover = Napi::External<std::unique_ptr<ResponseCallbackContext>>::New(env, &context);
    Napi::String address = Napi::String::New(env, raw->address);
    module.turnAnswers.holdForThisTurn();
    const orvane::Variant* data = raw->data.get();
    Napi::Object self = provider->Value();
    // Collected: the provider was dropped while not serving, and its
    // finalizer is about to close this node.
    if (self.IsEmpty()) return drop(std::move(context));
    Napi::Function resultClass = module.providerNodeResultConstructor.Value();
    Napi::Value thrown =
        data == nullptr
            ? module.builders.deliverRequest(env, callback, self, resultClass, handover, address)
            : module.builders.deliverRequest(env, callback, self, resultClass, handover, address,
                                             addon::toJsValue(env, *data), Napi::String::New(env, data->typeName()));
    if (context != nullptr) drop(std::move(context));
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
  static void drop(std::unique_ptr<ResponseCallbackContext> context) {
    if (context->response) context->response(OV_FAILED, nullptr);
  }
};

ProviderNode::ProviderNode(std::string address) : address_(std::move(address)) {}

ProviderNode::~ProviderNode() {
  if (closed_) return;
  closed_ = true;
  releaseFunctions();
}

// Every property is read and checked before any function is created, so a
// bad property leaves nothing behind that could still receive requests.
bool ProviderNode::readCallbacks(Napi::Env env, Napi::Object object, Callbacks& out) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    bool present = object.Has(kCallbackNames[slot]);
    if (env.IsExceptionPending()) return false;
    if (!present) continue;
    Napi::Value value = object.Get(kCallbackNames[slot]);
    if (env.IsExceptionPending()) return false;
    if (value.IsNull() || value.IsUndefined()) continue;
    if (!value.IsFunction()) {
      Napi::TypeError::New(env, addon::invalidArgumentMessage("providerNodeCallbacks")).ThrowAsJavaScriptException();
      return false;
    }
    out[slot] = value.As<Napi::Function>();
  }
  return true;
}

bool ProviderNode::attach(Napi::Env env, const Callbacks& callbacks, Napi::Object provider) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (callbacks[slot].IsEmpty()) continue;
    std::unique_ptr<Function> function = Function::create(
        env, callbacks[slot], kCallbackNames[slot], std::make_unique<Napi::ObjectReference>(Napi::Weak(provider)));
    if (function == nullptr) return false;
    functions_[slot].store(function.get(), std::memory_order_release);
    owned_[slot] = std::move(function);
  }
  settleEarlyRequests(true);
  return true;
}

void ProviderNode::settleEarlyRequests(bool attached) {
  std::vector<EarlyRequest> early;
  {
    std::lock_guard<std::mutex> lock(earlyMutex_);
    settled_.store(true, std::memory_order_release);
    early.swap(early_);
  }
  for (EarlyRequest& request : early) {
    Function* function = attached ? functions_[request.slot].load(std::memory_order_acquire) : nullptr;
    if (function != nullptr) {
      function->queue(std::move(request.context));
    } else {
      request.context->response(attached ? OV_UNSUPPORTED : OV_FAILED, nullptr);
    }
  }
}

void ProviderNode::close() {
  if (closed_) return;
  closed_ = true;
  releaseFunctions();
}

// A function must not be queued on after its release (hand_off.h). That
// holds because the middleware guarantees that unregisterNode and stop
// return only when no call into the node is in progress or can start
// (i_orvane_provider.h), and WrappedProvider closes or destroys a node only
// after one of them has returned, or when the node was never registered.
void ProviderNode::releaseFunctions() {
  settleEarlyRequests(false);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    functions_[slot].store(nullptr, std::memory_order_release);
    if (owned_[slot] != nullptr) owned_[slot]->release();
  }
}

void ProviderNode::onCreate(const std::string& address, const orvane::Variant* data,
                            const orvane::ResponseCallback& callback) {
  forward(kCreate, address, data, true, callback);
}

void ProviderNode::onRemove(const std::string& address, const orvane::ResponseCallback& callback) {
  forward(kRemove, address, nullptr, false, callback);
}

void ProviderNode::onBrowse(const std::string& address, const orvane::ResponseCallback& callback) {
  forward(kBrowse, address, nullptr, false, callback);
}

void ProviderNode::onRead(const std::string& address, const orvane::Variant* data,
                          const orvane::ResponseCallback& callback) {
  forward(kRead, address, data, true, callback);
}

void ProviderNode::onWrite(const std::string& address, const orvane::Variant* data,
                           const orvane::ResponseCallback& callback) {
  forward(kWrite, address, data, true, callback);
}

void ProviderNode::onMetadata(const std::string& address, const orvane::ResponseCallback& callback) {
  forward(kMetadata, address, nullptr, false, callback);
}

// Middleware thread: copies what JavaScript needs and returns without waiting.
void ProviderNode::forward(Slot slot, const std::string& address, const orvane::Variant* data, bool withData,
                           const orvane::ResponseCallback& callback) {
  const bool settled = settled_.load(std::memory_order_acquire);
  Function* function = functions_[slot].load(std::memory_order_acquire);
  if (settled && function == nullptr) {
    callback(OV_UNSUPPORTED, nullptr);
    return;
  }
  auto context = std::make_unique<ResponseCallbackContext>();
  context->response = callback;
  context->address = address;
  if (withData) {
    context->data = std::make_unique<orvane::Variant>();
    if (data != nullptr) {
      OvResult copied = context->data->assign(*data);
      if (ovIsBad(copied)) {
        // Forwarding a request without the data it carried would be wrong.
        callback(copied, nullptr);
        return;
      }
    }
  }
  if (!settled) {
    std::unique_lock<std::mutex> lock(earlyMutex_);
    if (!settled_.load(std::memory_order_acquire)) {
      early_.push_back({slot, std::move(context)});
      return;
    }
    lock.unlock();
    function = functions_[slot].load(std::memory_order_acquire);
    if (function == nullptr) {
      callback(OV_UNSUPPORTED, nullptr);
      return;
    }
  }
  function->queue(std::move(context));
}
