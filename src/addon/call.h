// Argument checks and failure reporting shared by every JavaScript-facing
// member. A member creates one Call, runs its checks in order and stops at
// the first that fails; the Call reports that failure on the member's
// channel (thrown, or rejection of the Promise it created first):
//
//   addon::Call call(info, addon::Channel::Reject);
//   std::string address;
//   if (!call.count({1}) || !call.string(0, "address", address) || !call.live(disposed_))
//     return call.finish();
//   ...middleware call...
//   if (!call.succeeded(code)) return call.finish();
//   return call.result(value);
#pragma once

#include <napi.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "middleware/ov_result.h"

namespace addon {

inline constexpr const char* kDisposedMessage = "object already disposed and unusable";
inline constexpr const char* kNotStartedMessage = "system has to be started";
inline constexpr const char* kCreateClientFailedMessage = "failed to create client";
inline constexpr const char* kCreateProviderFailedMessage = "failed to create provider";
inline constexpr const char* kInvalidResponseCallbackMessage = "invalid response callback";

// "argument '<name>' invalid", for the few places that report it outside a Call.
std::string invalidArgumentMessage(const char* name);

// `error` with the result code it reports as two own properties that a
// program can branch on: `code`, the code's name ("OV_TIMEOUT"), and
// `result`, its number as a result object's `value` holds it. The message
// and class stay as they are.
Napi::Error withResultCode(Napi::Error error, OvResult code);

enum class Channel {
  Throw,   // constructors and members returning a plain value
  Reject,  // members returning a Promise: created before any check
};

class Call {
 public:
  Call(const Napi::CallbackInfo& info, Channel channel);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Napi::Env env() const { return info_.Env(); }
  const Napi::CallbackInfo& info() const { return info_; }
  size_t argc() const { return info_.Length(); }
  Napi::Value arg(size_t index) const { return info_[index]; }
  // True while no failure has been reported.
  bool ok() const { return !failed_; }

  // Each check returns true when it passes. The first failing check reports
  // its error; every later check then returns false without reporting.

  // "exactly 0 argument(s) expected", "exactly 2 or 3 argument(s) expected",
  // "exactly 1, 2 or 3 argument(s) expected" from the allowed counts.
  bool count(std::initializer_list<size_t> allowed);
  // The same test with a message of the member's own.
  bool count(std::initializer_list<size_t> allowed, const char* message);

  // TypeError "argument '<name>' invalid" unless argument `index` has the kind.
  bool string(size_t index, const char* name, std::string& out);
  bool isString(size_t index, const char* name);
  bool boolean(size_t index, const char* name, bool& out);
  bool number(size_t index, const char* name);
  // A number read as Node-API's uint32 reading (truncated, modulo 2^32, 0 for non-finite).
  bool uint32(size_t index, const char* name, uint32_t& out);
  bool array(size_t index, const char* name);
  bool buffer(size_t index, const char* name);
  bool function(size_t index, const char* name);
  bool objectOrFunction(size_t index, const char* name);
  // An external holding a non-null pointer.
  bool external(size_t index, const char* name, void*& out);
  // The same TypeError unless `condition` holds: for what an argument's kind
  // alone does not decide (a known name, no NUL inside).
  bool valid(bool condition, const char* name);

  // TypeError of a failed conversion: `prefix` followed by the code's name
  // (an empty prefix gives the name alone). Passes for a good code.
  bool converted(OvResult code, const char* prefix);
  // Error "object already disposed and unusable" when `disposed`.
  bool live(bool disposed);
  // Error `message` unless `condition` holds.
  bool require(bool condition, const char* message);
  // Error whose message is the code's name, for a bad middleware code.
  bool succeeded(OvResult code);
  // The same as a TypeError.
  bool succeededAsTypeError(OvResult code);

  // Reports an error built elsewhere, for example one taken from a pending
  // exception. Returns what finish() returns.
  Napi::Value fail(const Napi::Error& error);

  // Success: resolves the Promise with `value` and returns the Promise, or
  // returns `value` itself on the Throw channel.
  Napi::Value result(Napi::Value value);
  // After a failure: the rejected Promise, or undefined with the exception
  // pending on the Throw channel.
  Napi::Value finish();

 private:
  void report(const Napi::Error& error);
  // The shape of every check: passes, or reports makeError() once.
  template <typename MakeError>
  bool check(bool passes, MakeError makeError);

  const Napi::CallbackInfo& info_;
  Channel channel_;
  bool failed_ = false;
  // Only on the Reject channel: a deferred cannot exist without its Promise.
  std::optional<Napi::Promise::Deferred> deferred_;
};

}  // namespace addon
