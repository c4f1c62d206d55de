#include "addon/result_object.h"

#include "addon/result_code_name.h"

namespace addon {

Napi::Object makeResultObject(Napi::Env env, OvResult code) {
  Napi::Object object = Napi::Object::New(env);
  // One define call for the four properties, in their documented order.
  object.DefineProperties({
      Napi::PropertyDescriptor::Value("value", Napi::Number::New(env, static_cast<uint32_t>(code)),
                                      napi_default_jsproperty),
      Napi::PropertyDescriptor::Value("text", Napi::String::New(env, resultCodeName(code)), napi_default_jsproperty),
      Napi::PropertyDescriptor::Value("isGood", Napi::Boolean::New(env, ovIsGood(code)), napi_default_jsproperty),
      Napi::PropertyDescriptor::Value("isBad", Napi::Boolean::New(env, ovIsBad(code)), napi_default_jsproperty),
  });
  object.Freeze();
  return object;
}

}  // namespace addon
