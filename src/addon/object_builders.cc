#include "addon/object_builders.h"

#include <cstring>

#include "addon/result_code_name.h"
#include "variant/to_js.h"

namespace addon {
namespace {

// Object.freeze and Date are taken when the module loads, so that a script
// replacing them later cannot change what the module hands out. The object
// literals define their own properties, which no setter of Object.prototype
// sees.
constexpr const char* kBuilderSource = R"js(
(function () {
  'use strict';
  const freeze = Object.freeze;
  const NativeDate = Date;
  const resultObject = (code, text) =>
    freeze({ value: code, text, isGood: code < 0x80000000, isBad: code >= 0x80000000 });
  // numbers: per entry its type name's index in texts, its code, its code
  // name's index in texts, its time in Unix milliseconds; pieces: per entry
  // its value, then its address.
  const bulkResults = (pieces, numbers, texts) => {
    const count = pieces.length / 2;
    const out = new Array(count);
    for (let i = 0; i < count; i++) {
      const n = 4 * i;
      out[i] = freeze({
        value: pieces[2 * i],
        type: texts[numbers[n]],
        address: pieces[2 * i + 1],
        timestamp: new NativeDate(numbers[n + 3]),
        result: resultObject(numbers[n + 1], texts[numbers[n + 2]]),
      });
    }
    return freeze(out);
  };
  return [
    resultObject,
    (value, type) => freeze({ value, type }),
    (value, info, type) => freeze({ value, info, type }),
    bulkResults,
  ];
})()
)js";

constexpr size_t kNumbersPerEntry = 4;

// Indexes of the distinct names of one bulk result: type and code names are
// static texts, so a pointer identifies each, and a batch holds few of them.
class TextTable {
 public:
  double indexOf(const char* text) {
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return static_cast<double>(i);
    }
    texts_.push_back(text);
    return static_cast<double>(texts_.size() - 1);
  }

  Napi::Array toJs(Napi::Env env) const {
    Napi::Array array = Napi::Array::New(env, texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) array.Set(static_cast<uint32_t>(i), Napi::String::New(env, texts_[i]));
    return array;
  }

 private:
  std::vector<const char*> texts_;
};

Napi::FunctionReference builderAt(Napi::Array builders, uint32_t index) {
  Napi::Value builder = builders.Get(index);
  if (!builder.IsFunction()) return Napi::FunctionReference();
  return Napi::Persistent(builder.As<Napi::Function>());
}

}  // namespace

ObjectBuilders::ObjectBuilders(Napi::Env env) {
  Napi::HandleScope scope(env);
  napi_value compiled = nullptr;
  if (napi_run_script(env, Napi::String::New(env, kBuilderSource), &compiled) != napi_ok) {
    if (!env.IsExceptionPending()) Napi::Error::New(env).ThrowAsJavaScriptException();
    return;
  }
  Napi::Array builders(env, compiled);
  resultObject_ = builderAt(builders, 0);
  typedValue_ = builderAt(builders, 1);
  notifyItem_ = builderAt(builders, 2);
  bulkResults_ = builderAt(builders, 3);
}

Napi::Value ObjectBuilders::call(Napi::Env env, const Napi::FunctionReference& builder,
                                 std::initializer_list<napi_value> args) const {
  napi_value function = nullptr;
  napi_value result = nullptr;
  if (builder.IsEmpty() || napi_get_reference_value(env, builder, &function) != napi_ok ||
      napi_call_function(env, env.Undefined(), function, args.size(), args.begin(), &result) != napi_ok) {
    if (!env.IsExceptionPending()) Napi::Error::New(env).ThrowAsJavaScriptException();
    return Napi::Value();
  }
  return Napi::Value(env, result);
}

Napi::Value ObjectBuilders::resultObject(Napi::Env env, OvResult code) const {
  return call(env, resultObject_,
              {Napi::Number::New(env, static_cast<uint32_t>(code)), Napi::String::New(env, resultCodeName(code))});
}

Napi::Value ObjectBuilders::typedValue(Napi::Env env, Napi::Value value, Napi::Value type) const {
  return call(env, typedValue_, {value, type});
}

Napi::Value ObjectBuilders::notifyItem(Napi::Env env, Napi::Value value, Napi::Value info, Napi::Value type) const {
  return call(env, notifyItem_, {value, info, type});
}

// Values and addresses go to the builder in one array and everything that
// is a number in one Float64Array written in place: a call into JavaScript
// per entry would cost more than the entry's object.
Napi::Value ObjectBuilders::bulkResults(Napi::Env env, const std::vector<orvane::BulkResult>& results) const {
  const size_t count = results.size();
  Napi::ArrayBuffer numberBytes = Napi::ArrayBuffer::New(env, count * kNumbersPerEntry * sizeof(double));
  if (env.IsExceptionPending()) return Napi::Value();
  Napi::Float64Array numbers = Napi::Float64Array::New(env, count * kNumbersPerEntry, numberBytes, 0);
  if (env.IsExceptionPending()) return Napi::Value();
  double* number = static_cast<double*>(numberBytes.Data());
  Napi::Array pieces = Napi::Array::New(env, 2 * count);
  TextTable texts;
  for (size_t i = 0; i < count; ++i) {
    const orvane::BulkResult& entry = results[i];
    pieces.Set(static_cast<uint32_t>(2 * i), toJsValue(env, entry.value));
    pieces.Set(static_cast<uint32_t>(2 * i + 1), Napi::String::New(env, entry.address.data(), entry.address.size()));
    number[kNumbersPerEntry * i] = texts.indexOf(entry.value.typeName());
    number[kNumbersPerEntry * i + 1] = static_cast<uint32_t>(entry.result);
    number[kNumbersPerEntry * i + 2] = texts.indexOf(resultCodeName(entry.result));
    number[kNumbersPerEntry * i + 3] = orvane::timestampToUnixMs(entry.timestamp);
  }
  return call(env, bulkResults_, {pieces, numbers, texts.toJs(env)});
}

}  // namespace addon
