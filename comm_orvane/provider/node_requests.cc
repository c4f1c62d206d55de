// The node requests of a provider engine: single and batched requests from
// frames, direct calls from a broker of this process, and the answers,
// gathered into batches or sent alone.
#include <asio/post.hpp>

#include "protocol/body_reader.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "protocol/node_call.h"
#include "provider/answer_hold.h"
#include "provider/node_batch_scope.h"
#include "provider/provider_engine.h"

namespace orvane::provider {

using protocol::BodyReader;
using protocol::BodyWriter;

namespace {

// The state behind one request's ResponseCallback, shared by its copies.
struct PendingAnswer {
  std::weak_ptr<ProviderEngine> engine;
  // Fixed when the request arrives, not when the answer does: gather() and sendFrame() drop an
  // answer whose generation is no longer the current one.
  uint64_t generation;
  uint64_t requestId;
  bool batched;
  std::atomic<bool> answered{false};
};

// Gathered answers go once they hold this much; a larger answer goes alone.
constexpr size_t kGatherFlushBytes = size_t{1} << 20;
// Inclusive: a value of exactly 65536 bytes is still gathered, one of 65537 gets a frame of its
// own.
constexpr uint64_t kGatherLargestValue = 64 * 1024;

}  // namespace

// The body must hold an address and a value and nothing after them; trailing bytes count as a
// protocol error too.
void ProviderEngine::dispatch(protocol::InFrame& frame) {
  const uint64_t requestId = frame.header.requestId;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string address;
  Variant value;
  if (!reader.getString(address) || ovIsBad(reader.getValue(value)) || !reader.atEnd()) {
    return answerRequest(connectionGeneration_, requestId, OV_COMM_PROTOCOL_ERROR, nullptr, false);
  }
  dispatchOne(frame.header.operation, requestId, address, value, false);
}

// Every request of the batch is handed to its node, one call each, before
// the answers given meanwhile go back in one frame.
void ProviderEngine::dispatchBatch(protocol::InFrame& frame) {
  // Kept to compare after each node call: a stop from inside the call runs lose(), which moves
  // connectionGeneration_ on.
  const uint64_t generation = connectionGeneration_;
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count)) return;
  // While this is set, gather() leaves answers given on this thread in gathered_ instead of
  // sending each at once.
  handingOutBatch_ = true;
  std::string address;
  Variant value;
  // Hooks registered with this scope run when the function returns, after the flush below.
  // handingOutBatch_ is false by then, so a batched answer that a hook gives on this thread is
  // sent straight away.
  NodeBatchScope batch;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t op = 0;
    uint64_t requestId = 0;
    // A malformed rest is left to time out at the broker, which sent it.
    if (!reader.getU32(op) || !reader.getU64(requestId) || !reader.getString(address) ||
        ovIsBad(reader.getValue(value)))
      break;
    if (!protocol::isNodeOperation(static_cast<Operation>(op))) {
      // The entry has been read whole, so the reader stands at the next one and only this request
      // fails.
      answerRequest(generation, requestId, OV_COMM_PROTOCOL_ERROR, nullptr, true);
      continue;
    }
    dispatchOne(static_cast<Operation>(op), requestId, address, value, true);
    // A node may have stopped the provider from inside its call.
    if (generation != connectionGeneration_) break;
  }
  handingOutBatch_ = false;
  // If the connection changed during the loop, the old generation goes along with the answers and
  // sendFrame() refuses them.
  flushGathered();
}

void ProviderEngine::dispatchOne(Operation op, uint64_t requestId, const std::string& address, const Variant& value,
                                 bool batched) {
  IProviderNode* node;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    node = registry_.route(address);
    // Set under the same lock as the lookup: otherwise unregisterNode could remove the node in
    // between, see no call to wait for, and let its owner destroy it before the call.
    activeNode_ = node;
  }
  if (node == nullptr) return answerRequest(connectionGeneration_, requestId, OV_INVALID_ADDRESS, nullptr, batched);
  const ResponseCallback respond = responseFor(requestId, batched);
  // A value of type Unknown means that the request carries none; the node sees null.
  const Variant* data = value.type() == VariantType::Unknown ? nullptr : &value;
  // Called without mutex_, since the node may call back into the engine, which locks it.
  protocol::callNodeOperation(*node, op, address, data, respond);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activeNode_ = nullptr;
  }
  changed_.notify_all();
}

void ProviderEngine::serveDirectly(transport::Stream& stream) {
  std::shared_ptr<transport::InProcessCalls> calls = stream.directCalls();
  if (calls == nullptr || channelOnly_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before serve(), because callDirect() turns away calls whose generation differs from this
    // one. lose() puts it back to 0.
    servedGeneration_ = connectionGeneration_;
  }
  directCalls_ = std::move(calls);
  directCalls_->serve(
      [weak = weak_from_this(), generation = connectionGeneration_](
          Operation op, const std::string& address, const Variant* value, const ResponseCallback& respond) {
        // The strong reference keeps the engine alive until the call returns.
        const std::shared_ptr<ProviderEngine> engine = weak.lock();
        return engine != nullptr && engine->callDirect(generation, op, address, value, respond);
      });
}

// False means that nothing was done and `respond` was not called; true means that the node was
// called or the address was answered as invalid.
bool ProviderEngine::callDirect(uint64_t generation, Operation op, const std::string& address, const Variant* value,
                                const ResponseCallback& respond) {
  IProviderNode* node = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the lock that also sets directNode_: a stop() running alongside either is seen
    // here or finds the node marked and waits for it.
    if (!started_ || generation != servedGeneration_) return false;
    node = registry_.route(address);
    if (node != nullptr) {
      directNode_ = node;
      // Lets waitForNodeCalls() recognise its own thread, so a node that stops its provider from
      // inside this call does not wait for itself.
      directCaller_ = std::this_thread::get_id();
    }
  }
  if (node == nullptr) {
    respond(OV_INVALID_ADDRESS, nullptr);
    return true;
  }
  protocol::callNodeOperation(*node, op, address, value, respond);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    directNode_ = nullptr;
    directCaller_ = std::thread::id();
  }
  changed_.notify_all();
  return true;
}

// Pairs with leaveNode(), which sample() calls even when no node was found.
IProviderNode* ProviderEngine::enterNode(std::string_view address) {
  std::lock_guard<std::mutex> lock(mutex_);
  IProviderNode* node = registry_.route(address);
  activeNode_ = node;
  return node;
}

void ProviderEngine::leaveNode() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activeNode_ = nullptr;
  }
  changed_.notify_all();
}

ResponseCallback ProviderEngine::responseFor(uint64_t requestId, bool batched) {
  auto pending = std::make_shared<PendingAnswer>();
  pending->engine = weak_from_this();
  pending->generation = connectionGeneration_;
  pending->requestId = requestId;
  pending->batched = batched;
  return [pending](OvResult result, const Variant* data) {
    // Only the first answer counts, even when copies of the callback are called from several
    // threads at once.
    if (pending->answered.exchange(true)) return;
    if (auto engine = pending->engine.lock())
      engine->answerRequest(pending->generation, pending->requestId, result, data, pending->batched);
  };
}

void ProviderEngine::gather(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data) {
  std::vector<uint8_t> body;
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (writeStream_ == nullptr || generation != generation_) return;  // the connection it came on is gone
    // Leftovers of an earlier connection are dropped here. For example, answers gathered under
    // generation 4 are cleared by the first one for generation 6, as lose() and adopt() each add
    // one.
    if (gatheredGeneration_ != generation) {
      gathered_.clear();
      gatheredCount_ = 0;
      gatheredGeneration_ = generation;
    }
    BodyWriter writer(gathered_);
    if (gathered_.empty()) writer.putU32(0);  // the count, set when sent
    writer.putU64(requestId);
    writer.putI32(result);
    if (data != nullptr) {
      writer.putValue(*data);
    } else {
      writer.putI32(static_cast<int32_t>(VariantType::Unknown));
      writer.putU64(0);
    }
    ++gatheredCount_;
    const bool onMiddlewareThread = io_.inThisThread();
    if (onMiddlewareThread && handingOutBatch_) return;  // sent when the batch has been handed out
    // Once 1 MiB has gathered, a holding thread no longer waits for its AnswerBatch to end but
    // sends below.
    if (!onMiddlewareThread && answersHeldOnThisThread() && gathered_.size() < kGatherFlushBytes) {
      flushWhenReleased(shared_from_this());  // sent when the thread's AnswerBatch ends
      return;
    }
    if (onMiddlewareThread || gathered_.size() >= kGatherFlushBytes) {
      // Only taken here and sent after the block, because sendFrame() locks writeMutex_ itself and
      // would deadlock.
      body = takeGathered();
    } else {
      // One posted flush serves all answers that gather before it runs. flushGathered() clears the
      // flag under the same lock as it takes them, so a later answer posts anew.
      if (flushPosted_) return;
      flushPosted_ = true;
      asio::post(io_.context(), [weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->flushGathered();
      });
      return;
    }
  }
  sendFrame(Operation::ResponseBatch, 0, OV_OK, body.data(), body.size(), {}, generation);
}

std::vector<uint8_t> ProviderEngine::takeGathered() {
  std::vector<uint8_t> body;
  if (gatheredCount_ == 0) return body;
  // Overwrites the placeholder that gather() put at the front. The swap then leaves gathered_
  // empty, so the next answer starts with a new placeholder.
  protocol::storeU32(gathered_.data(), gatheredCount_);
  body.swap(gathered_);
  gatheredCount_ = 0;
  return body;
}

void ProviderEngine::flushGathered() {
  std::vector<uint8_t> body;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    flushPosted_ = false;
    body = takeGathered();
    // Read together with the body, so that the answers are sent only on the connection they were
    // gathered for.
    generation = gatheredGeneration_;
  }
  if (!body.empty()) sendFrame(Operation::ResponseBatch, 0, OV_OK, body.data(), body.size(), {}, generation);
}

void ProviderEngine::answerRequest(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data,
                                   bool batched) {
  if (batched && (data == nullptr || protocol::valueBytes(*data).size <= kGatherLargestValue)) {
    return gather(generation, requestId, result, data);
  }
  // The value header on the stack, the value's bytes uncopied.
  uint8_t prefix[protocol::kValueHeaderSize];
  protocol::ValueBytes tail;
  const VariantType type = data != nullptr ? data->type() : VariantType::Unknown;
  if (data != nullptr) tail = protocol::valueBytes(*data);
  protocol::storeU32(prefix, static_cast<uint32_t>(type));
  // The size follows the four bytes of the type, the same layout that gather() writes for an
  // answer without a value.
  protocol::storeU64(prefix + 4, tail.size);
  if (sendFrame(Operation::Response, requestId, result, prefix, sizeof prefix, tail, generation) == OV_LIMIT_MAX) {
    // A value no frame can carry: the request still gets its answer.
    protocol::storeU32(prefix, static_cast<uint32_t>(VariantType::Unknown));
    protocol::storeU64(prefix + 4, 0);
    // The same request id can be used again, as sendFrame() checks the size before it writes
    // anything.
    sendFrame(Operation::Response, requestId, OV_LIMIT_MAX, prefix, sizeof prefix, {}, generation);
  }
}

}  // namespace orvane::provider
