/*
 * Delegates to the builders held in the environment's Module, compiled once.
 */
#include "addon/result_object.h"

#include "addon/module.h"

namespace addon {

Napi::Object makeResultObject(Napi::Env env, OvResult code) {
  return Module::of(env).builders.resultObject(env, code).As<Napi::Object>();
}

}  // namespace addon
