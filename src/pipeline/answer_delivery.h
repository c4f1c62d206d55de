// The hand-off of a pipelined channel: it carries one record only, the
// notice that the channel has closed, which may happen in a finalizer,
// where no JavaScript can be called. Answers come on the event loop itself
// (readable_watch.h).
#pragma once

#include <napi.h>

#include <cstdint>
#include <memory>

#include "addon/hand_off.h"
#include "middleware/i_pipelined_client.h"

namespace addon {

// Request ids start at 1: this one tells JavaScript that the channel has
// closed, as onAnswers([0, null, undefined]).
inline constexpr uint64_t kClosedNotice = 0;

struct AnswerContext {};

struct AnswerTraits {
  static void deliver(Napi::Env env, Napi::Function callback, AnswerContext* context,
                      std::unique_ptr<orvane::PipelinedAnswer> answer);
  static void drop(std::unique_ptr<orvane::PipelinedAnswer>) {}
};

using AnswerHandOff = HandOff<AnswerContext, orvane::PipelinedAnswer, AnswerTraits>;

}  // namespace addon
