// The samples of a provider engine: a Sample request reads each of its
// nodes and is answered once all have answered, in request order.
#include "protocol/body_reader.h"
#include "protocol/node_call.h"
#include "provider/node_batch_scope.h"
#include "provider/provider_engine.h"

namespace orvane::provider {

using protocol::BodyReader;
using protocol::BodyWriter;

namespace {

// The answers to one Sample request, collected from its nodes' callbacks,
// which may come at once or later from any thread, in any order.
struct SampleCollector {
  std::weak_ptr<ProviderEngine> engine;
  uint64_t generation = 0;
  uint64_t requestId = 0;
  std::mutex mutex;
  std::vector<OvResult> results;
  std::vector<Variant> values;
  std::vector<std::atomic<bool>> answered;
  size_t remaining = 0;

  explicit SampleCollector(size_t count) : results(count, OV_OK), values(count), answered(count) { remaining = count; }

  // True when this answer was the last one.
  bool set(size_t index, OvResult result, const Variant* data) {
    if (answered[index].exchange(true)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    results[index] = result;
    if (data != nullptr && ovIsGood(result)) {
      const OvResult copied = values[index].assign(*data);
      if (ovIsBad(copied)) results[index] = copied;
    }
    return --remaining == 0;
  }

  std::vector<uint8_t> encode() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint8_t> body;
    BodyWriter writer(body);
    writer.putU32(static_cast<uint32_t>(results.size()));
    for (size_t i = 0; i < results.size(); ++i) {
      writer.putI32(results[i]);
      writer.putValue(values[i]);
    }
    return body;
  }
};

}  // namespace

void ProviderEngine::sample(protocol::InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count) || count > reader.remaining() / 4) return;
  std::vector<std::string> addresses(count);
  for (std::string& address : addresses) {
    if (!reader.getString(address)) return;
  }
  if (!reader.atEnd()) return;
  auto collector = std::make_shared<SampleCollector>(count);
  collector->engine = weak_from_this();
  collector->generation = connectionGeneration_;
  collector->requestId = frame.header.requestId;
  auto finish = [](const std::shared_ptr<SampleCollector>& done) {
    if (auto engine = done->engine.lock()) engine->answerSample(done->generation, done->requestId, done->encode());
  };
  if (count == 0) return finish(collector);
  NodeBatchScope batch(true);
  for (uint32_t i = 0; i < count; ++i) {
    IProviderNode* node = enterNode(addresses[i]);
    if (node == nullptr) {
      leaveNode();
      if (collector->set(i, OV_INVALID_ADDRESS, nullptr)) finish(collector);
      continue;
    }
    ResponseCallback respond = [collector, i, finish](OvResult result, const Variant* data) {
      if (collector->set(i, result, data)) finish(collector);
    };
    protocol::callNodeOperation(*node, Operation::Read, addresses[i], nullptr, respond);
    leaveNode();
  }
}

void ProviderEngine::answerSample(uint64_t generation, uint64_t requestId, const std::vector<uint8_t>& body) {
  sendFrame(Operation::SampleResponse, requestId, OV_OK, body, {}, generation);
}

}  // namespace orvane::provider
