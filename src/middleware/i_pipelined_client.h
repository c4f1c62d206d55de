// A client connection whose requests are pipelined: send() writes a request
// and returns at once, with the request's id; the answer reaches the sink
// on the client's reader thread, matched by that id, whatever the order in
// which the broker answers. Many requests may be in flight on the one
// connection.
//
// Every request that send() accepted is answered exactly once, unless
// forgotten first or the client is closed: by the broker's answer, or with
// OV_COMMUNICATION_ERROR when the connection breaks before it comes. A lost
// connection is made again in the background with back-off, and a send()
// while disconnected makes one attempt at once on the calling thread, as
// the synchronous client does.
//
// Threading: send(), forget() and the status calls from any thread; the
// sink is called on the reader thread only, never after close() returns.
//
// Made with `ownerReads`, the client has no reader thread: its owner
// watches readableDescriptor() (an event loop's poll) and calls
// readAvailable() when it is readable, which hands the answers to the
// sink on the owner's thread. The answer then needs no second thread's
// wake-up. A lost connection is made again by the next send().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

enum class PipelinedOperation : int32_t {
  Read,
  Write,
  Create,
  Remove,
  Browse,
  Metadata,
  BulkRead,
  BulkWrite,
  BulkCreate,
  BulkRemove,
  BulkBrowse,
  BulkMetadata,
  Ping,
};

inline bool isBulk(PipelinedOperation op) {
  return op >= PipelinedOperation::BulkRead && op <= PipelinedOperation::BulkMetadata;
}

struct PipelinedAnswer {
  uint64_t requestId = 0;
  PipelinedOperation op = PipelinedOperation::Read;
  // The broker's code, or the connection's failure.
  OvResult result = OV_OK;
  Variant value;                 // single-node operations
  std::vector<BulkResult> bulk;  // bulk operations, in request order
};

using AnswerSink = std::function<void(PipelinedAnswer&&)>;

class IPipelinedClient {
 public:
  virtual ~IPipelinedClient() = default;

  // OV_OK with `requestId` set when the request went out; otherwise its
  // failure (OV_LIMIT_MAX, OV_CLIENT_NOT_CONNECTED, a refusal, ...) and no
  // answer will come. `value` is the argument, or null for none.
  virtual OvResult send(PipelinedOperation op, const std::string& address, const Variant* value,
                        uint64_t& requestId) = 0;
  virtual OvResult sendBulk(PipelinedOperation op, const std::vector<BulkRequest>& requests, uint64_t& requestId) = 0;
  // The answer to `requestId`, should it still come, is dropped.
  virtual void forget(uint64_t requestId) = 0;

  virtual bool isConnected() = 0;
  virtual OvResult getConnectionStatus() = 0;
  virtual std::string getAuthToken() = 0;
  // The remote's request timeout, for callers that time their requests.
  virtual uint32_t requestTimeoutMs() const = 0;

  // With `ownerReads` only. The descriptor to watch, -1 while not connected.
  virtual int readableDescriptor() = 0;
  // Reads what has arrived, without waiting. False when the connection has
  // ended: every request in flight has been answered OV_COMMUNICATION_ERROR;
  // the owner stops watching the descriptor, then calls disconnect().
  virtual bool readAvailable() = 0;
  virtual void disconnect() = 0;

  // Ends the connection and joins the reader thread; requests still in
  // flight get no answer. Idempotent; the destructor calls it.
  virtual void close() = 0;
};

class IPipelineFactory {
 public:
  // Null for a remote string it does not understand (the remotes of
  // IOrvaneFactory3::createClient). The sink must outlive the client.
  virtual IPipelinedClient* createPipelinedClient(const std::string& remote, AnswerSink sink, bool ownerReads) = 0;

 protected:
  ~IPipelineFactory() = default;
};

}  // namespace orvane
