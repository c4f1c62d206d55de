/*
 * Lets the subscription engine sample nodes that live in the broker's process as if they sat
 * behind a connection. sendTo() decodes a Sample frame, sample() issues one Read per address, and
 * the last answer to arrive encodes the whole reply and posts it to the main loop for the router.
 * onSampleAnswer() and onChange() wrap encoded bytes in a reader and pass them to the engine.
 */
#include "broker/local_node_handler.h"

#include <asio/post.hpp>
#include <mutex>

#include "broker/registration_handler.h"
#include "broker/router.h"
#include "broker/subscription_engine.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/node_call.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using protocol::ValueView;

namespace {

// The answers of a local node to one Sample, in address order.
struct LocalSample {
  // Guards all the fields below, as answers may come on different threads. Even separate indexes
  // need it: vector<bool> packs neighbouring flags into one word.
  std::mutex mutex;
  std::vector<OvResult> results;
  std::vector<std::vector<uint8_t>> values;
  std::vector<bool> answered;
  size_t remaining;
  explicit LocalSample(size_t count) : results(count, OV_OK), values(count), answered(count, false), remaining(count) {}
};

}  // namespace

OvResult LocalNodeHandler::attach(uint64_t id, std::string_view pattern, IProviderNode& node, bool reportsChanges) {
  const OvResult result = registrations_.registerLocal(id, pattern, reportsChanges);
  // Stored only when registration succeeded. The pointer is not owned, so detach() must come
  // before the node is destroyed.
  if (ovIsGood(result)) nodes_[id] = &node;
  return result;
}

IProviderNode* LocalNodeHandler::find(uint64_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

bool LocalNodeHandler::sendTo(uint64_t id, const OutFrame& frame) {
  IProviderNode* node = find(id);
  const FrameHeader header = protocol::decodeHeader(frame.header.data());
  if (node == nullptr || header.operation != Operation::Sample) return false;
  sample(*node, id, header.requestId, frame.body);
  return true;
}

void LocalNodeHandler::sample(IProviderNode& node, uint64_t id, uint64_t requestId, const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  uint32_t count = 0;
  // Every address takes at least 4 bytes, so a larger count cannot be genuine: with 40 bytes left,
  // at most 10 pass. This bounds the allocation below.
  if (!reader.getU32(count) || count > reader.remaining() / 4) return;
  std::vector<std::string> addresses(count);
  for (std::string& address : addresses) {
    if (!reader.getString(address)) return;
  }
  auto sample = std::make_shared<LocalSample>(count);
  // Captures the gate and the ids but not `this`, because a node may answer after the handler is
  // gone.
  auto deliver = [gate = gate_, id, requestId](LocalSample& done) {
    std::vector<uint8_t> answer;
    BodyWriter writer(answer);
    writer.putU32(static_cast<uint32_t>(done.results.size()));
    for (size_t i = 0; i < done.results.size(); ++i) {
      writer.putI32(done.results[i]);
      writer.putBytes(done.values[i].data(), done.values[i].size());
    }
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->router == nullptr) return;
    asio::post(gate->loop, [gate, id, requestId, answer = std::move(answer)] {
      Router* router = nullptr;
      {
        std::lock_guard<std::mutex> lock(gate->mutex);
        router = gate->router;
      }
      // The router is checked again because the broker may have stopped since the post. The gate's
      // mutex is released first, as it is not recursive and code reached from here may lock it, as
      // reportLocalChange() does.
      if (router != nullptr) router->onLocalSample(id, requestId, answer);
    });
  };
  // With no addresses no callback would ever bring `remaining` to zero, so the empty answer is
  // sent here.
  if (count == 0) return deliver(*sample);
  for (uint32_t i = 0; i < count; ++i) {
    ResponseCallback respond = [sample, i, deliver](OvResult result, const Variant* data) {
      std::vector<uint8_t> value;
      if (data != nullptr && ovIsGood(result)) {
        BodyWriter(value).putValue(*data);
      } else {
        value = encodeNoValue();
      }
      {
        std::lock_guard<std::mutex> lock(sample->mutex);
        // A repeated answer must not count. With two addresses, the first answered twice would
        // take `remaining` from 2 to 0 and deliver the second as OV_OK with no bytes.
        if (sample->answered[i]) return;
        sample->answered[i] = true;
        sample->results[i] = result;
        sample->values[i] = std::move(value);
        if (--sample->remaining != 0) return;
      }
      // Only the callback that took `remaining` to zero gets here, and late repeats return above,
      // so the sample is read without its mutex.
      deliver(*sample);
    };
    protocol::callNodeOperation(node, Operation::Read, addresses[i], nullptr, respond);
  }
}

void LocalNodeHandler::onSampleAnswer(uint64_t node, uint64_t requestId, const std::vector<uint8_t>& body) {
  BodyReader reader(body.data(), body.size());
  engine_.onSampleAnswer(node, requestId, reader);
}

void LocalNodeHandler::onChange(uint64_t node, const std::string& address, OvResult status,
                                const std::vector<uint8_t>& value) {
  BodyReader reader(value.data(), value.size());
  ValueView view;
  if (!reader.getValueView(view)) return;
  engine_.onChangeReport(node, address, status, view);
}

}  // namespace orvane::broker
