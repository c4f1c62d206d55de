/*
 * Moves failures between Node-API and JavaScript: raiseFailure turns the last failed call into an
 * error and hands it to raise, while raisePendingAsFatal takes a pending exception out. An
 * exception that is already pending is never replaced.
 */
#include "addon/raise_failure.h"

#include <string>

namespace addon {

bool exceptionPending(napi_env env) {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && pending;
}

void raise(napi_env env, napi_value error) {
  if (error == nullptr || exceptionPending(env)) return;
  napi_throw(env, error);  // refused while the environment is being torn down
}

void raiseFailure(napi_env env) {
  // Read first: every later call overwrites it.
  const napi_extended_error_info* info = nullptr;
  std::string message = "Error in native callback";
  napi_status code = napi_generic_failure;
  if (napi_get_last_error_info(env, &info) == napi_ok && info != nullptr) {
    code = info->error_code;
    if (info->error_message != nullptr) message = info->error_message;
  }
  // Checked only now, because this call would itself overwrite the error information read above.
  if (exceptionPending(env)) return;
  const bool wrongKind = code == napi_object_expected || code == napi_string_expected ||
                         code == napi_boolean_expected || code == napi_number_expected;
  napi_value text = nullptr;
  napi_value error = nullptr;
  // A failure here is dropped silently: raising it would need the same calls that were just
  // refused.
  if (napi_create_string_utf8(env, message.data(), message.size(), &text) != napi_ok) return;
  const napi_status created =
      wrongKind ? napi_create_type_error(env, nullptr, text, &error) : napi_create_error(env, nullptr, text, &error);
  if (created == napi_ok) raise(env, error);
}

void raisePendingAsFatal(napi_env env) {
  bool pending = false;
  napi_value exception = nullptr;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  // The exception has to be cleared first, since Node-API refuses napi_fatal_exception while one
  // is pending.
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return;
  napi_fatal_exception(env, exception);
}

}  // namespace addon
