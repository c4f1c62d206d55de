#include "provider/wrapped_provider_node_result.h"

#include <string>
#include <utility>

#include "addon/call.h"
#include "variant/from_js.h"

napi_value WrappedProviderNodeResult::callSetResult(napi_env rawEnv, napi_callback_info rawInfo) {
  Napi::CallbackInfo info(rawEnv, rawInfo);
  WrappedProviderNodeResult* self = unwrapChecked(info.Env(), info.This());
  if (self == nullptr) return nullptr;
  return self->setResult(info);
}

WrappedProviderNodeResult* WrappedProviderNodeResult::unwrapChecked(Napi::Env env, Napi::Value value) {
  return addon::Module::of(env).providerNodeResults.unwrap(env, value);
}

void WrappedProviderNodeResult::Initialize(Napi::Env env, Napi::Object exports, addon::Module& module) {
  napi_property_descriptor setResult{};
  setResult.utf8name = "setResult";
  setResult.method = &callSetResult;
  setResult.attributes = napi_default;  // read-only, not enumerable, not configurable
  Napi::Function constructor =
      DefineClass(env, "ProviderNodeResult", {Napi::ClassPropertyDescriptor<WrappedProviderNodeResult>(setResult)});
  module.providerNodeResultConstructor = Napi::Persistent(constructor);
  exports.Set("ProviderNodeResult", constructor);
}

// The external holds the delivery's own pointer to the context, which the
// new object takes, last, after every check that can fail: a failed
// construction leaves it with the delivery, which then answers it.
WrappedProviderNodeResult::WrappedProviderNodeResult(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<WrappedProviderNodeResult>(info), registry_(&addon::Module::of(info.Env()).providerNodeResults) {
  registry_->add(this);
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({1}) || !call.valid(info[0].IsExternal(), "responseCallbackContext")) return;
  auto* handover = static_cast<std::unique_ptr<ResponseCallbackContext>*>(info[0].As<Napi::External<void>>().Data());
  if (!call.require(handover != nullptr && *handover != nullptr, addon::kInvalidResponseCallbackMessage)) return;
  context_ = std::move(*handover);
}

WrappedProviderNodeResult::~WrappedProviderNodeResult() {
  registry_->remove(this);
  answer(OV_FAILED, nullptr);
}

// A bad argument still consumes the request: the middleware hears OV_FAILED
// before JavaScript sees the TypeError, so no client waits on a callback
// that has already failed.
Napi::Value WrappedProviderNodeResult::setResult(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  uint32_t code = 0;
  std::string typeName;
  orvane::Variant value;
  // A name that names no type ("Double", "nonsense") is refused rather than
  // left to inference, which would answer in a type the script did not ask for.
  const auto namesType = [&] {
    return call.valid(typeName == "unknown" || orvane::variantTypeFromName(typeName) != orvane::VariantType::Unknown,
                      "type");
  };
  bool valid = call.count({2, 3}) && call.uint32(0, "result", code) &&
               (call.argc() == 2 || (call.string(2, "type", typeName) && namesType()));
  valid = valid && call.converted(addon::fromJsValue(call.env(), info[1], orvane::variantTypeFromName(typeName), value),
                                  "argument 'value' invalid: ");
  if (!valid) {
    answer(OV_FAILED, nullptr);
    return call.finish();
  }
  answer(static_cast<OvResult>(code), &value);
  return call.result(call.env().Null());
}

void WrappedProviderNodeResult::answer(OvResult code, const orvane::Variant* data) {
  if (answered_ || context_ == nullptr) return;
  answered_ = true;
  std::unique_ptr<ResponseCallbackContext> context = std::move(context_);
  if (context->response) context->response(code, data);
}
