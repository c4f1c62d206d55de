/*
 * Runs JSON calls of several requests over the pipeline, with one request of each call in flight.
 * Two maps move together: byRequest_ finds a call by that request, and requestOfCall_ finds the
 * request by the id JavaScript holds. start() fills both, answer() moves a call on to its next
 * request or ends it, and forget() drops it; a call must be in both maps or in neither.
 */
#include "pipeline/pipelined_json_calls.h"

#include <utility>

namespace {

orvane::PipelinedOperation pipelinedOperation(JsonRequest::Kind kind) {
  switch (kind) {
    case JsonRequest::Kind::Read:
      return orvane::PipelinedOperation::Read;
    case JsonRequest::Kind::Write:
      return orvane::PipelinedOperation::Write;
    case JsonRequest::Kind::Metadata:
      return orvane::PipelinedOperation::Metadata;
  }
  return orvane::PipelinedOperation::Read;
}

}  // namespace

bool PipelinedJsonCalls::sendNext(orvane::IPipelinedClient& pipeline, JsonExchange& exchange, uint64_t& requestId) {
  while (JsonRequest* request = exchange.next()) {
    const OvResult sent =
        pipeline.send(pipelinedOperation(request->kind), request->address, &request->value, requestId);
    if (ovIsGood(sent)) return true;
    exchange.answer(sent, orvane::Variant());
  }
  return false;
}

bool PipelinedJsonCalls::start(orvane::IPipelinedClient& pipeline, std::unique_ptr<JsonExchange>& exchange,
                               uint64_t& callId) {
  if (!sendNext(pipeline, *exchange, callId)) return false;
  requestOfCall_[callId] = callId;
  byRequest_.emplace(callId, InFlight{callId, std::move(exchange)});
  return true;
}

std::unique_ptr<JsonExchange> PipelinedJsonCalls::answer(orvane::IPipelinedClient& pipeline,
                                                         orvane::PipelinedAnswer&& answer, uint64_t& callId) {
  const auto it = byRequest_.find(answer.requestId);
  if (it == byRequest_.end()) return nullptr;
  InFlight call = std::move(it->second);
  byRequest_.erase(it);
  callId = call.callId;
  call.exchange->answer(answer.result, std::move(answer.value));
  uint64_t next = 0;
  if (!sendNext(pipeline, *call.exchange, next)) {
    requestOfCall_.erase(callId);
    return std::move(call.exchange);
  }
  // A call begun as request 7 that goes on with request 9 is now byRequest_[9], and
  // requestOfCall_[7] is 9.
  requestOfCall_[callId] = next;
  byRequest_.emplace(next, std::move(call));
  return nullptr;
}

void PipelinedJsonCalls::forget(orvane::IPipelinedClient& pipeline, uint64_t callId) {
  const auto it = requestOfCall_.find(callId);
  if (it == requestOfCall_.end()) return;
  pipeline.forget(it->second);
  byRequest_.erase(it->second);
  // Erased last, as the lines above read the request id through `it`.
  requestOfCall_.erase(it);
}

void PipelinedJsonCalls::clear() {
  byRequest_.clear();
  requestOfCall_.clear();
}
