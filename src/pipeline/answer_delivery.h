// How the answers of a pipelined client reach JavaScript: the reader thread
// queues each on the channel's hand-off, and the JavaScript thread gives it
// to the channel that sent it, as long as that channel is open. A closed
// channel has settled its calls already; what still arrives is dropped.
#pragma once

#include <napi.h>

#include <cstdint>
#include <memory>

#include "addon/hand_off.h"
#include "middleware/i_pipelined_client.h"

class WrappedPipelinedChannel;

namespace addon {

// Request ids start at 1: this one tells JavaScript that the channel has
// closed, as onAnswer(0, null, undefined).
inline constexpr uint64_t kClosedNotice = 0;

// JavaScript thread only; the channel clears it when it closes.
struct ChannelLink {
  WrappedPipelinedChannel* channel = nullptr;
};

struct AnswerContext {
  std::shared_ptr<ChannelLink> link;
};

struct AnswerTraits {
  static void deliver(Napi::Env env, Napi::Function callback, AnswerContext* context,
                      std::unique_ptr<orvane::PipelinedAnswer> answer);
  static void drop(std::unique_ptr<orvane::PipelinedAnswer>) {}
};

using AnswerHandOff = HandOff<AnswerContext, orvane::PipelinedAnswer, AnswerTraits>;

}  // namespace addon
