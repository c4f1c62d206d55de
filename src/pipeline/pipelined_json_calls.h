// The readJson and writeJson calls of a pipelined channel in flight: each a
// JsonExchange whose requests go out one after another on the pipeline, the
// next one sent when the last one's answer is read. JavaScript knows a call
// by the id of its first request, which no later request reuses.
//
// Threading: the channel's JavaScript thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "client/json_exchange.h"
#include "middleware/i_pipelined_client.h"

class PipelinedJsonCalls {
 public:
  // Sends the exchange's first request and keeps it: true with `callId` set.
  // False when no request went out: the exchange is final, with its failure.
  bool start(orvane::IPipelinedClient& pipeline, std::unique_ptr<JsonExchange>& exchange, uint64_t& callId);
  bool owns(uint64_t requestId) const { return byRequest_.count(requestId) != 0; }
  // The answer to one of the calls' requests: its next request goes out, or
  // the call is finished and returned with its id; null while it goes on.
  std::unique_ptr<JsonExchange> answer(orvane::IPipelinedClient& pipeline, orvane::PipelinedAnswer&& answer,
                                       uint64_t& callId);
  // The call's request in flight is forgotten, and the call with it.
  void forget(orvane::IPipelinedClient& pipeline, uint64_t callId);
  void clear();

 private:
  struct InFlight {
    uint64_t callId;
    std::unique_ptr<JsonExchange> exchange;
  };

  // Sends the exchange's next request; a request refused at once is its
  // answer, until one goes out (true, with `requestId`) or the exchange ends.
  static bool sendNext(orvane::IPipelinedClient& pipeline, JsonExchange& exchange, uint64_t& requestId);

  std::unordered_map<uint64_t, InFlight> byRequest_;
  std::unordered_map<uint64_t, uint64_t> requestOfCall_;
};
