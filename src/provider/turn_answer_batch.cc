#include "provider/turn_answer_batch.h"

TurnAnswerBatch::TurnAnswerBatch(Napi::Env env) : env_(env) {
  Napi::Value setImmediate = env_.Global().Get("setImmediate");
  if (!setImmediate.IsFunction()) return;
  setImmediate_ = Napi::Persistent(setImmediate.As<Napi::Function>());
  release_ = Napi::Persistent(Napi::Function::New(
      env_, [](const Napi::CallbackInfo& info) { static_cast<TurnAnswerBatch*>(info.Data())->release(); },
      "releaseOrvaneAnswers", this));
}

void TurnAnswerBatch::holdForThisTurn() {
  if (held_ != nullptr || setImmediate_.IsEmpty() || release_.IsEmpty()) return;
  held_ = std::make_unique<orvane::AnswerBatch>();
  napi_value release = release_.Value();
  napi_value ignored = nullptr;
  // Without its setImmediate the turn's answers must not wait: none are held.
  if (napi_call_function(env_, env_.Undefined(), setImmediate_.Value(), 1, &release, &ignored) != napi_ok) {
    held_.reset();
  }
}
