#include "addon/call.h"

#include "addon/raise_failure.h"
#include "addon/result_code_name.h"

namespace addon {

namespace {

// "exactly 0 argument(s) expected", "exactly 2 or 3 ...", "exactly 1, 2 or 3 ...".
std::string countMessage(std::initializer_list<size_t> allowed) {
  std::string message = "exactly ";
  size_t position = 0;
  for (size_t count : allowed) {
    // For {1, 2, 3}, 2 gets ", " because 1 + 1 is not 3, and 3 gets " or " because 2 + 1 is.
    if (position > 0) message += position + 1 == allowed.size() ? " or " : ", ";
    message += std::to_string(count);
    ++position;
  }
  return message + " argument(s) expected";
}

bool contains(std::initializer_list<size_t> allowed, size_t count) {
  for (size_t candidate : allowed) {
    if (candidate == count) return true;
  }
  return false;
}

}  // namespace

Napi::Error withResultCode(Napi::Error error, OvResult code) {
  if (error.IsEmpty()) return error;
  napi_env env = error.Env();
  const char* name = resultCodeName(code);
  napi_value text = nullptr;
  napi_value number = nullptr;
  // Plain Node-API calls: a failure here leaves the error without them, not
  // a second exception.
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &text) == napi_ok) {
    napi_set_named_property(env, error.Value(), "code", text);
  }
  if (napi_create_uint32(env, static_cast<uint32_t>(code), &number) == napi_ok) {
    napi_set_named_property(env, error.Value(), "result", number);
  }
  return error;
}

std::string invalidArgumentMessage(const char* name) { return std::string("argument '") + name + "' invalid"; }

Call::Call(const Napi::CallbackInfo& info, Channel channel) : info_(info), channel_(channel) {
  if (channel_ != Channel::Reject) return;
  deferred_.emplace(info.Env());
  // A Promise that Node-API refused to create leaves its error pending; the
  // member then throws it, as there is nothing to reject (or returns, while
  // a worker is being terminated).
  if (deferred_->Promise().IsEmpty() || exceptionPending(info.Env())) {
    deferred_.reset();
    failed_ = true;
  }
}

void Call::report(const Napi::Error& error) {
  if (failed_) return;
  failed_ = true;
  // An error that could not be built leaves nothing to report: the
  // environment is being torn down.
  if (error.IsEmpty()) return;
  // A script's own exception, pending from a getter that threw while an
  // argument was read, is thrown to the caller as it is, on either channel,
  // instead of the check's error.
  if (exceptionPending(env())) return;
  if (channel_ == Channel::Reject) {
    deferred_->Reject(error.Value());
  } else {
    raise(env(), error.Value());
  }
}

template <typename MakeError>
bool Call::check(bool passes, MakeError makeError) {
  // Tested before passes, so a condition that holds still yields false after an earlier failure.
  if (failed_) return false;
  if (passes) return true;
  report(makeError());
  return false;
}

bool Call::count(std::initializer_list<size_t> allowed) {
  return check(contains(allowed, argc()), [&] { return Napi::TypeError::New(env(), countMessage(allowed)); });
}

bool Call::count(std::initializer_list<size_t> allowed, const char* message) {
  return check(contains(allowed, argc()), [&] { return Napi::TypeError::New(env(), message); });
}

// An index past the last argument reads as undefined and so fails the kind test; out is written
// only on success.
bool Call::string(size_t index, const char* name, std::string& out) {
  if (!isString(index, name)) return false;
  out = arg(index).As<Napi::String>().Utf8Value();
  return true;
}

bool Call::isString(size_t index, const char* name) { return valid(arg(index).IsString(), name); }

bool Call::boolean(size_t index, const char* name, bool& out) {
  if (!valid(arg(index).IsBoolean(), name)) return false;
  out = arg(index).As<Napi::Boolean>().Value();
  return true;
}

bool Call::number(size_t index, const char* name) { return valid(arg(index).IsNumber(), name); }

bool Call::uint32(size_t index, const char* name, uint32_t& out) {
  if (!number(index, name)) return false;
  // No range check is made: 4294967301 is read as 5 and -1 as 4294967295.
  out = arg(index).As<Napi::Number>().Uint32Value();
  return true;
}

bool Call::array(size_t index, const char* name) { return valid(arg(index).IsArray(), name); }

bool Call::buffer(size_t index, const char* name) { return valid(arg(index).IsBuffer(), name); }

bool Call::function(size_t index, const char* name) { return valid(arg(index).IsFunction(), name); }

bool Call::objectOrFunction(size_t index, const char* name) {
  // Node-API reports functions as a type apart from objects. Arrays pass as objects, while null
  // has its own type and fails.
  napi_valuetype type = arg(index).Type();
  return valid(type == napi_object || type == napi_function, name);
}

bool Call::external(size_t index, const char* name, void*& out) {
  Napi::Value value = arg(index);
  // The kind is tested before Data() is read; a wrong kind and a null pointer both become nullptr,
  // so one test covers them.
  void* pointer = value.IsExternal() ? value.As<Napi::External<void>>().Data() : nullptr;
  if (!valid(pointer != nullptr, name)) return false;
  out = pointer;
  return true;
}

bool Call::valid(bool condition, const char* name) {
  return check(condition, [&] { return Napi::TypeError::New(env(), invalidArgumentMessage(name)); });
}

bool Call::converted(OvResult code, const char* prefix) {
  return check(ovIsGood(code), [&] {
    return withResultCode(Napi::TypeError::New(env(), std::string(prefix) + resultCodeName(code)), code);
  });
}

bool Call::live(bool disposed) {
  return check(!disposed, [&] { return Napi::Error::New(env(), kDisposedMessage); });
}

bool Call::require(bool condition, const char* message) {
  return check(condition, [&] { return Napi::Error::New(env(), message); });
}

bool Call::succeeded(OvResult code) {
  return check(ovIsGood(code), [&] { return withResultCode(Napi::Error::New(env(), resultCodeName(code)), code); });
}

bool Call::succeededAsTypeError(OvResult code) {
  return check(ovIsGood(code), [&] { return withResultCode(Napi::TypeError::New(env(), resultCodeName(code)), code); });
}

// If a failure was already reported, this error is ignored and the first one stands.
Napi::Value Call::fail(const Napi::Error& error) {
  report(error);
  return finish();
}

Napi::Value Call::result(Napi::Value value) {
  if (failed_) return finish();
  // An empty value means building it failed with an exception pending,
  // which the member then throws.
  if (value.IsEmpty()) {
    failed_ = true;
    return env().Undefined();
  }
  if (channel_ == Channel::Throw) return value;
  deferred_->Resolve(value);
  return deferred_->Promise();
}

Napi::Value Call::finish() {
  // Tests the deferred rather than the channel, because a Reject call whose Promise could not be
  // created has none. Nothing is settled here: without an earlier failure the returned Promise
  // would stay pending.
  if (deferred_) return deferred_->Promise();
  return env().Undefined();
}

}  // namespace addon
