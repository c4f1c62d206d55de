// The thread's AnswerBatch state, as the provider engine sees it: whether
// answers given on this thread are held, and which engines hold some.
//
// Threading: thread-local; every call concerns the calling thread.
#pragma once

#include <functional>
#include <memory>

namespace orvane::provider {

class ProviderEngine;

// True while an AnswerBatch lives on this thread.
bool answersHeldOnThisThread();
// `engine` holds answers of this thread: it is flushed when the thread's
// outermost AnswerBatch ends.
void flushWhenReleased(const std::shared_ptr<ProviderEngine>& engine);

}  // namespace orvane::provider
