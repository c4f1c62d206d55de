// Answers to batched node requests (the entries of one bulk request reach a
// provider together) that a thread gives while an AnswerBatch lives on it
// reach the broker together when the outermost AnswerBatch of the thread
// ends, in as few messages as they fit. Answers to single requests are
// never held. For a thread that answers many requests in one go: the
// JavaScript thread of a provider holds the answers of one turn of its
// event loop.
//
// Threading: an AnswerBatch belongs to the thread that made it; construct
// and destroy it there. Nesting is allowed.
#pragma once

#include "middleware/orvane_api.h"

namespace orvane {

class ORVANE_API AnswerBatch {
 public:
  AnswerBatch();
  ~AnswerBatch();
  AnswerBatch(const AnswerBatch&) = delete;
  AnswerBatch& operator=(const AnswerBatch&) = delete;
};

}  // namespace orvane
