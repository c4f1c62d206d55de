/*
 * Counts the AnswerBatch objects alive on each thread and, when the outermost one ends, flushes
 * the engines that gathered answers meanwhile.
 */
#include "middleware/answer_batch.h"

#include <vector>

#include "provider/answer_hold.h"
#include "provider/provider_engine.h"

namespace orvane {
namespace {

struct ThreadHold {
  int depth = 0;
  std::vector<std::weak_ptr<provider::ProviderEngine>> engines;
};

thread_local ThreadHold hold;

}  // namespace

AnswerBatch::AnswerBatch() { ++hold.depth; }

AnswerBatch::~AnswerBatch() {
  if (--hold.depth > 0) return;
  std::vector<std::weak_ptr<provider::ProviderEngine>> engines;
  // Swapped out first, so the thread's list is already empty while the engines flush.
  engines.swap(hold.engines);
  for (const auto& weak : engines) {
    if (auto engine = weak.lock()) engine->flushGathered();
  }
}

namespace provider {

bool answersHeldOnThisThread() { return hold.depth > 0; }

void flushWhenReleased(const std::shared_ptr<ProviderEngine>& engine) {
  // An expired entry locks to null and so matches no live engine.
  for (const auto& known : hold.engines) {
    if (known.lock() == engine) return;
  }
  hold.engines.push_back(engine);
}

}  // namespace provider
}  // namespace orvane
