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
  const NativeArray = Array;
  const apply = Reflect.apply;
  const join = NativeArray.prototype.join;
  const resultObject = (code, text) =>
    freeze({ value: code, text, isGood: code < 0x80000000, isBad: code >= 0x80000000 });
  // numbers: 7 per entry (see ObjectBuilders::bulkResults); pieces: the
  // values and addresses that numbers cannot carry, in entry order;
  // texts: type and code names; requested: the request's address strings.
  const bulkResults = (numbers, pieces, texts, requested) => {
    const count = numbers.length / 7;
    const out = new NativeArray(count);
    let piece = 0;
    for (let i = 0; i < count; i++) {
      const n = 7 * i;
      const kind = numbers[n + 4];
      const value = kind === 0 ? numbers[n + 5] : kind === 1 ? numbers[n + 5] !== 0 : kind === 2 ? null : pieces[piece++];
      const source = numbers[n + 6];
      const address = source >= 0 ? requested[source] : pieces[piece++];
      out[i] = freeze({
        value,
        type: texts[numbers[n]],
        address,
        timestamp: new NativeDate(numbers[n + 3]),
        result: resultObject(numbers[n + 1], texts[numbers[n + 2]]),
      });
    }
    return freeze(out);
  };
  // The first `length` elements of `addresses`, each read once: the index
  // of the first that is not a string, `previous` itself when it is an
  // array of exactly those strings, or [their copy, their text joined by
  // NUL characters] (the text undefined when it would be too long).
  const addressTexts = (addresses, length, previous) => {
    let same = previous !== undefined && previous.length === length;
    let copy = same ? undefined : new NativeArray(length);
    let characters = 0;
    for (let i = 0; i < length; i++) {
      const address = addresses[i];
      if (typeof address !== 'string') return i;
      characters += address.length + 1;
      if (same) {
        if (previous[i] === address) continue;
        same = false;
        copy = new NativeArray(length);
        for (let j = 0; j < i; j++) copy[j] = previous[j];
      }
      copy[i] = address;
    }
    if (same) return previous;
    return [copy, characters <= 0x1000000 ? apply(join, copy, ['\0']) : undefined];
  };
  // One provider request: its ProviderNodeResult, frozen, then the callback
  // with `this` the provider. A throw is caught and returned with the result
  // object (undefined when constructing it threw) for the caller to settle.
  const deliverRequest = (callback, provider, Result, context, address, withData, value, type) => {
    let result;
    try {
      result = freeze(new Result(context));
      apply(callback, provider, withData ? [address, freeze({ value, type }), result] : [address, result]);
      return undefined;
    } catch (error) {
      return [result, error];
    }
  };
  return [
    resultObject,
    (value, type) => freeze({ value, type }),
    (value, info, type) => freeze({ value, info, type }),
    bulkResults,
    addressTexts,
    deliverRequest,
  ];
})()
)js";

// Per entry of a bulk result: its type name's index in the texts, its code,
// its code name's index, its time in Unix milliseconds, how its value
// travels (a ValueKind), the value when it is a number or a boolean, and
// the index of the request whose address string it reuses (-1: its own
// address string follows its value among the pieces).
constexpr size_t kNumbersPerEntry = 7;
enum ValueKind { kNumberValue = 0, kBooleanValue = 1, kNullValue = 2, kPieceValue = 3 };

// The request string can stand for the answer's address when the answer
// carries the very text that string was converted to.
bool reusesRequestString(const std::vector<orvane::BulkRequest>& requests, size_t index, const std::string& address) {
  return index < requests.size() && requests[index].address == address;
}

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
  addressTexts_ = builderAt(builders, 4);
  deliverRequest_ = builderAt(builders, 5);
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

// Everything that is a number goes to the builder in one Float64Array
// written in place, the rest in one array: a call into JavaScript per entry,
// or a Node-API call per property, would cost more than the entry's object.
// Most answers carry the address of their request, whose string the script
// gave: it is handed back instead of a new one of the same text.
Napi::Value ObjectBuilders::bulkResults(Napi::Env env, const std::vector<orvane::BulkResult>& results,
                                        const std::vector<orvane::BulkRequest>& requests,
                                        Napi::Value requestStrings) const {
  const size_t count = results.size();
  Napi::ArrayBuffer numberBytes = Napi::ArrayBuffer::New(env, count * kNumbersPerEntry * sizeof(double));
  if (env.IsExceptionPending()) return Napi::Value();
  Napi::Float64Array numbers = Napi::Float64Array::New(env, count * kNumbersPerEntry, numberBytes, 0);
  if (env.IsExceptionPending()) return Napi::Value();
  double* number = static_cast<double*>(numberBytes.Data());
  Napi::Array pieces = Napi::Array::New(env);
  uint32_t pieceCount = 0;
  const bool canReuse = requestStrings.IsArray();
  TextTable texts;
  for (size_t i = 0; i < count; ++i, number += kNumbersPerEntry) {
    const orvane::BulkResult& entry = results[i];
    number[0] = texts.indexOf(entry.value.typeName());
    number[1] = static_cast<uint32_t>(entry.result);
    number[2] = texts.indexOf(resultCodeName(entry.result));
    number[3] = orvane::timestampToUnixMs(entry.timestamp);
    double plain = 0;
    switch (plainJsValue(entry.value, plain)) {
      case PlainKind::Number:
        number[4] = kNumberValue;
        break;
      case PlainKind::Boolean:
        number[4] = kBooleanValue;
        break;
      case PlainKind::Null:
        number[4] = kNullValue;
        break;
      case PlainKind::Other:
        number[4] = kPieceValue;
        pieces.Set(pieceCount++, toJsValue(env, entry.value));
        break;
    }
    number[5] = plain;
    if (canReuse && reusesRequestString(requests, i, entry.address)) {
      number[6] = static_cast<double>(i);
    } else {
      number[6] = -1;
      pieces.Set(pieceCount++, Napi::String::New(env, entry.address.data(), entry.address.size()));
    }
  }
  return call(env, bulkResults_, {numbers, pieces, texts.toJs(env), canReuse ? requestStrings : env.Undefined()});
}

Napi::Value ObjectBuilders::deliverRequest(Napi::Env env, Napi::Function callback, Napi::Object provider,
                                           Napi::Function resultClass, Napi::Value context, Napi::Value address,
                                           const orvane::Variant* data) const {
  if (data == nullptr) {
    return call(env, deliverRequest_,
                {callback, provider, resultClass, context, address, Napi::Boolean::New(env, false)});
  }
  return call(env, deliverRequest_,
              {callback, provider, resultClass, context, address, Napi::Boolean::New(env, true), toJsValue(env, *data),
               Napi::String::New(env, data->typeName())});
}

Napi::Value ObjectBuilders::addressTexts(Napi::Env env, Napi::Array addresses, uint32_t length,
                                         Napi::Value previous) const {
  return call(env, addressTexts_, {addresses, Napi::Number::New(env, length), previous});
}

}  // namespace addon
