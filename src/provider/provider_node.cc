#include "provider/provider_node.h"

#include <utility>

#include "addon/call.h"

namespace {

// Property names in slot order; the same order as attach reads them.
constexpr const char* kCallbackNames[] = {"onCreate", "onRemove", "onBrowse", "onMetadata", "onRead", "onWrite"};

}  // namespace

ProviderNode::~ProviderNode() { close(); }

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

bool ProviderNode::keepCallbacks(Napi::Env env, const Callbacks& callbacks, const KeptCallbacks& earlier,
                                 KeptCallbacks& out) {
  out = KeptCallbacks{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!callbacks[slot].IsEmpty()) out.slots |= 1u << slot;
  }
  if (out.slots == 0) return true;
  if (earlier.functions != nullptr && earlier.slots == out.slots) {
    bool same = true;
    for (int slot = 0; slot < kSlotCount && same; ++slot) {
      const NodeSlot named = static_cast<NodeSlot>(slot);
      same = callbacks[slot].IsEmpty() || callbacks[slot].StrictEquals(earlier.functions->get(named));
    }
    if (same) {
      out.functions = earlier.functions;
      return true;
    }
  }
  auto kept = std::make_shared<NodeCallbacks>();
  if (!kept->keep(env, callbacks)) return false;
  out.functions = std::move(kept);
  return true;
}

bool ProviderNode::attach(Napi::Env env, const KeptCallbacks& callbacks, Napi::Object provider) {
  if (callbacks.slots != 0) {
    Function* function = requests_.attachNode(env, provider);
    if (function == nullptr) return false;
    counted_ = true;
    slots_ = callbacks.slots;
    callbacks_ = callbacks.functions;
    function_.store(function, std::memory_order_release);
  }
  settleEarlyRequests(true);
  return true;
}

void ProviderNode::settleEarlyRequests(bool attached) {
  std::unique_ptr<std::vector<EarlyRequest>> early;
  {
    std::lock_guard<std::mutex> lock(requests_.earlyMutex());
    settled_.store(true, std::memory_order_release);
    early = std::move(early_);
  }
  if (early == nullptr) return;
  for (EarlyRequest& request : *early) {
    if (attached && hasCallback(request.slot)) {
      queue(request.slot, std::move(request.context));
    } else {
      request.context->response(attached ? OV_UNSUPPORTED : OV_FAILED, nullptr);
    }
  }
}

void ProviderNode::close() {
  if (closed_) return;
  closed_ = true;
  leaveChannel();
}

// The channel must not be queued on after its release (hand_off.h). That
// holds because the middleware guarantees that unregisterNode and stop
// return only when no call into the node is in progress or can start
// (i_orvane_provider.h), and WrappedProvider closes or destroys a node only
// after one of them has returned, or when the node was never registered.
void ProviderNode::leaveChannel() {
  settleEarlyRequests(false);
  function_.store(nullptr, std::memory_order_release);
  callbacks_.reset();  // requests still queued hold on to the callbacks
  if (std::exchange(counted_, false)) requests_.detachNode();
}

bool ProviderNode::hasCallback(Slot slot) const {
  return function_.load(std::memory_order_acquire) != nullptr && (slots_ & (1u << slot)) != 0;
}

void ProviderNode::queue(Slot slot, std::unique_ptr<ResponseCallbackContext> context) {
  auto request = std::make_unique<NodeRequest>();
  request->callbacks = callbacks_;
  request->slot = slot;
  request->context = std::move(context);
  function_.load(std::memory_order_acquire)->queue(std::move(request));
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
  if (settled && !hasCallback(slot)) {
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
    std::unique_lock<std::mutex> lock(requests_.earlyMutex());
    if (!settled_.load(std::memory_order_acquire)) {
      if (early_ == nullptr) early_ = std::make_unique<std::vector<EarlyRequest>>();
      early_->push_back({slot, std::move(context)});
      return;
    }
    lock.unlock();
    if (!hasCallback(slot)) {
      callback(OV_UNSUPPORTED, nullptr);
      return;
    }
  }
  queue(slot, std::move(context));
}
