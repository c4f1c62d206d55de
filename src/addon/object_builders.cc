/*
 * Turns a script template into JavaScript functions and calls them from C++. The constructor fills
 * the slot and kind numbers into the template, runs it once and keeps a reference to each function
 * the script returns. Each public method then packs its arguments in the order its script function
 * declares and goes through call(), the one place where a failure becomes a pending exception and
 * an empty value. Argument order and slot numbers are therefore a contract between the two
 * languages that the C++ compiler cannot check.
 */
#include "addon/object_builders.h"

#include <cstring>
#include <string>
#include <string_view>

#include "addon/bulk_result_slots.h"
#include "addon/raise_failure.h"
#include "addon/result_code_name.h"

namespace addon {
namespace {

// Object.freeze and Date are taken when the module loads, so that a script
// replacing them later cannot change what the module hands out. The object
// literals define their own properties, which no setter of Object.prototype
// sees. @slot.NAME@, @kind.NAME@ and @slotsPerEntry@ are replaced by their
// numbers from bulk_result_slots.h before compiling, so the script indexes
// with literals.
constexpr std::string_view kBuilderTemplate = R"js(
(function () {
  'use strict';
  const freeze = Object.freeze;
  const NativeDate = Date;
  const NativeArray = Array;
  const apply = Reflect.apply;
  const join = NativeArray.prototype.join;
  const resultObject = (code, text) =>
    freeze({ value: code, text, isGood: code < 0x80000000, isBad: code >= 0x80000000 });
  // numbers: @slotsPerEntry@ slots per entry (bulk_result_slots.h);
  // pieces: the values and addresses that numbers cannot carry, in entry
  // order; texts: type and code names; requested: the request's address
  // strings.
  const bulkResults = (numbers, pieces, texts, requested) => {
    const count = numbers.length / @slotsPerEntry@;
    const out = new NativeArray(count);
    let piece = 0;
    for (let i = 0; i < count; i++) {
      const n = @slotsPerEntry@ * i;
      const kind = numbers[n + @slot.valueKind@];
      const value =
        kind === @kind.number@ ? numbers[n + @slot.value@]
        : kind === @kind.boolean@ ? numbers[n + @slot.value@] !== 0
        : kind === @kind.null@ ? null
        : pieces[piece++];
      const source = numbers[n + @slot.addressSource@];
      const address = source >= 0 ? requested[source] : pieces[piece++];
      out[i] = freeze({
        value,
        type: texts[numbers[n + @slot.typeName@]],
        address,
        timestamp: new NativeDate(numbers[n + @slot.unixMs@]),
        result: resultObject(numbers[n + @slot.code@], texts[numbers[n + @slot.codeName@]]),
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
  return {
    resultObject,
    typedValue: (value, type) => freeze({ value, type }),
    bulkResults,
    addressTexts,
    deliverRequest,
  };
})()
)js";

// The search resumes behind the number just written, so inserted text is never scanned again. The
// token must not be empty.
void replaceAll(std::string& text, std::string_view token, size_t value) {
  const std::string number = std::to_string(value);
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + number.size())) {
    text.replace(at, token.size(), number);
  }
}

// The builder script with the slot layout filled in; empty when it still
// names a slot or kind that the layout lacks.
std::string builderSource() {
  // The closing @ is part of every token, so filling "@slot.value@" leaves "@slot.valueKind@"
  // alone and the order of the replacements does not matter.
  std::string source(kBuilderTemplate);
// The name is turned into text by the preprocessor: a layout entry called code fills
// "@slot.code@". Renaming an entry in the layout therefore means renaming it in the template too.
#define ORVANE_FILL_SLOT(name, index) replaceAll(source, "@slot." #name "@", index);
#define ORVANE_FILL_KIND(name, number) replaceAll(source, "@kind." #name "@", number);
  ORVANE_BULK_RESULT_SLOTS(ORVANE_FILL_SLOT)
  ORVANE_BULK_VALUE_KINDS(ORVANE_FILL_KIND)
#undef ORVANE_FILL_SLOT
#undef ORVANE_FILL_KIND
  replaceAll(source, "@slotsPerEntry@", kBulkResultSlotsPerEntry);
  // Any @ left over counts as an unfilled token, so the template, its script comments included,
  // cannot use that character for anything else.
  return source.find('@') == std::string::npos ? source : std::string();
}

// A missing or non-function property gives an empty reference, which call() tests for. The
// persistent reference keeps the function alive after the constructor's handle scope has closed.
Napi::FunctionReference builderNamed(Napi::Object builders, const char* name) {
  Napi::Value builder = builders.Get(name);
  if (!builder.IsFunction()) return Napi::FunctionReference();
  return Napi::Persistent(builder.As<Napi::Function>());
}

}  // namespace

ObjectBuilders::ObjectBuilders(Napi::Env env) {
  Napi::HandleScope scope(env);
  const std::string source = builderSource();
  napi_value compiled = nullptr;
  // Returning early leaves every builder reference empty, so later calls fail in call() instead of
  // running a half-prepared script.
  if (source.empty() || napi_run_script(env, Napi::String::New(env, source), &compiled) != napi_ok) {
    addon::raiseFailure(env);
    return;
  }
  // The value of the script is what its outer function returned: the object holding the builders.
  Napi::Object builders(env, compiled);
  resultObject_ = builderNamed(builders, "resultObject");
  typedValue_ = builderNamed(builders, "typedValue");
  bulkResults_ = builderNamed(builders, "bulkResults");
  addressTexts_ = builderNamed(builders, "addressTexts");
  deliverRequest_ = builderNamed(builders, "deliverRequest");
}

// Opens no handle scope, so the result lives in the caller's scope. The builders run with
// undefined as their receiver and cannot depend on `this`.
Napi::Value ObjectBuilders::call(Napi::Env env, const Napi::FunctionReference& builder,
                                 std::initializer_list<napi_value> args) const {
  napi_value function = nullptr;
  napi_value result = nullptr;
  // The order matters: an empty reference is caught before it is read. When the script itself
  // threw, raiseFailure finds that exception pending and leaves it as it is.
  if (builder.IsEmpty() || napi_get_reference_value(env, builder, &function) != napi_ok ||
      napi_call_function(env, env.Undefined(), function, args.size(), args.begin(), &result) != napi_ok) {
    addon::raiseFailure(env);
    return Napi::Value();
  }
  return Napi::Value(env, result);
}

// The code goes over as unsigned because the script compares it with 0x80000000. Code 0x80000001
// arrives as 2147483649 and gives isBad; passed as a negative number it would come out as isGood.
Napi::Value ObjectBuilders::resultObject(Napi::Env env, OvResult code) const {
  return call(env, resultObject_,
              {Napi::Number::New(env, static_cast<uint32_t>(code)), Napi::String::New(env, resultCodeName(code))});
}

// Only the pair is frozen; an array or object passed as the value stays as changeable as it was.
Napi::Value ObjectBuilders::typedValue(Napi::Env env, Napi::Value value, Napi::Value type) const {
  return call(env, typedValue_, {value, type});
}

// The script walks `pieces` with one running index, taking an entry's value before its address. An
// entry of kind number with address source 2 takes no piece and uses requested[2]; one with a
// string value and source -1 takes two. One piece too many or too few shifts all later entries.
// The length of `numbers` must be a multiple of the slots per entry, or creating the array throws
// a RangeError.
Napi::Value ObjectBuilders::bulkResults(Napi::Env env, Napi::Float64Array numbers, Napi::Array pieces,
                                        Napi::Array texts, Napi::Value requested) const {
  return call(env, bulkResults_, {numbers, pieces, texts, requested});
}

// If constructing the result object throws, the callback does not run. What the callback returns
// is dropped, so a promise that rejects later is not caught here.
Napi::Value ObjectBuilders::deliverRequest(Napi::Env env, Napi::Function callback, Napi::Object provider,
                                           Napi::Function resultClass, Napi::Value context, Napi::Value address,
                                           Napi::Value value, Napi::Value type) const {
  return call(env, deliverRequest_,
              {callback, provider, resultClass, context, address, Napi::Boolean::New(env, true), value, type});
}

// The false flag makes the script pass two arguments, not four values with undefined among them,
// so the callback sees arguments.length 2.
Napi::Value ObjectBuilders::deliverRequest(Napi::Env env, Napi::Function callback, Napi::Object provider,
                                           Napi::Function resultClass, Napi::Value context, Napi::Value address) const {
  return call(env, deliverRequest_,
              {callback, provider, resultClass, context, address, Napi::Boolean::New(env, false)});
}

// With `previous` ["a", "b"] and addresses ["a", "c"], the script copies "a" from `previous` at
// the first difference and returns [["a", "c"], "a\0c"]. Getting `previous` back by identity means
// nothing changed. A length of 3 for two elements reads undefined at the end and returns 2.
Napi::Value ObjectBuilders::addressTexts(Napi::Env env, Napi::Array addresses, uint32_t length,
                                         Napi::Value previous) const {
  return call(env, addressTexts_, {addresses, Napi::Number::New(env, length), previous});
}

}  // namespace addon
