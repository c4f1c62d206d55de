// JavaScript class PipelinedChannel, which the non-blocking client of
// async.js drives: the node, bulk and JSON operations and the
// subscription creation of Client, each sent at
// once and answered later, on the JavaScript thread, through the
// onAnswers(batch) callback given to the constructor: a flat array of
// (id, error, value) for every answer read in one turn of the event loop,
// which watches the connection itself (readable_watch.h). A method returns
// the request's id, or throws what Client's method would reject with. Not
// among the module's exports: async.js finds the class under
// Symbol.for(kPipelinedChannelKey).
//
// A channel belongs to the Client it was made from: closing that client
// (or its system) closes the channel first, and onAnswers([0, null,
// undefined]) then tells JavaScript, through the hand-off, as the close
// may come from a finalizer.
#pragma once

#include <napi.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "addon/call.h"
#include "addon/module.h"
#include "addon/owner_link.h"
#include "client/json_exchange.h"
#include "middleware/i_flatbuffer_json.h"
#include "middleware/i_pipelined_client.h"
#include "pipeline/answer_delivery.h"
#include "pipeline/pipelined_json_calls.h"
#include "pipeline/readable_watch.h"
#include "pipeline/subscription_creations.h"
#include "variant/request_list_cache.h"

class WrappedClient;

inline constexpr const char* kPipelinedChannelKey = "vantix-orvane-native.PipelinedChannel";

class WrappedPipelinedChannel : public Napi::ObjectWrap<WrappedPipelinedChannel> {
 public:
  static void Initialize(Napi::Env env, Napi::Object exports, addon::Module& module);

  // new PipelinedChannel(client, remote, onAnswer)
  explicit WrappedPipelinedChannel(const Napi::CallbackInfo& info);
  ~WrappedPipelinedChannel() override;

  // Ends the connection; answers not delivered yet are dropped. Idempotent.
  void close();
  void setOwner(WrappedClient* owner) { owner_.set(owner); }

 private:
  // The address strings of a bulk request in flight, which its results reuse.
  struct BulkInFlight {
    std::vector<orvane::BulkRequest> requests;  // addresses only
    Napi::Reference<Napi::Value> strings;
  };

  Napi::Value read(const Napi::CallbackInfo& info);
  Napi::Value write(const Napi::CallbackInfo& info);
  Napi::Value create(const Napi::CallbackInfo& info);
  Napi::Value remove(const Napi::CallbackInfo& info);
  Napi::Value browse(const Napi::CallbackInfo& info);
  Napi::Value readMetadata(const Napi::CallbackInfo& info);
  Napi::Value bulkRead(const Napi::CallbackInfo& info);
  Napi::Value bulkWrite(const Napi::CallbackInfo& info);
  Napi::Value bulkCreate(const Napi::CallbackInfo& info);
  Napi::Value bulkRemove(const Napi::CallbackInfo& info);
  Napi::Value bulkBrowse(const Napi::CallbackInfo& info);
  Napi::Value bulkReadMetadata(const Napi::CallbackInfo& info);
  Napi::Value ping(const Napi::CallbackInfo& info);
  // readJson and writeJson: several requests one after another, one id.
  Napi::Value readJson(const Napi::CallbackInfo& info);
  Napi::Value writeJson(const Napi::CallbackInfo& info);
  // createSubscription(properties, callback): Client's, the broker's answer
  // awaited on a thread of the subscription's own; answered with the
  // Subscription object.
  Napi::Value createSubscription(const Napi::CallbackInfo& info);
  // forget(id): the answer to `id` is dropped should it still come.
  Napi::Value forget(const Napi::CallbackInfo& info);
  Napi::Value isConnected(const Napi::CallbackInfo& info);
  Napi::Value getConnectionStatus(const Napi::CallbackInfo& info);
  Napi::Value getAuthToken(const Napi::CallbackInfo& info);
  // The remote's request timeout in ms: the default of a call's timeout.
  Napi::Value requestTimeout(const Napi::CallbackInfo& info);
  // failure(code[, kind]): the Error a call of `kind` (an operation's name)
  // failing with `code` rejects with.
  Napi::Value failure(const Napi::CallbackInfo& info);
  // close(): ends the connection and closes the client it belongs to.
  Napi::Value closeWithClient(const Napi::CallbackInfo& info);

  Napi::Value nodeCall(const Napi::CallbackInfo& info, orvane::PipelinedOperation op);
  Napi::Value bulkCall(const Napi::CallbackInfo& info, orvane::PipelinedOperation op);
  Napi::Value jsonCall(const Napi::CallbackInfo& info, JsonOperation operation);
  // The request went out: a connection made by it is watched from now on.
  Napi::Value sent(addon::Call& call, uint64_t id);
  void watchConnection();
  // A subscription's creation has ended with `code`.
  void subscriptionCreated(int64_t id, OvResult code);
  // The event loop found the connection readable.
  void readAnswers();
  // [id, error, value] of one answer into `batch` from `at`; false when
  // Node-API refuses (a worker being terminated).
  bool putAnswer(Napi::Env env, napi_value batch, uint32_t at, orvane::PipelinedAnswer& answer);
  // The same for a finished readJson or writeJson.
  bool putJsonAnswer(Napi::Env env, napi_value batch, uint32_t at, uint64_t callId, const JsonExchange& exchange);
  // An error or value into the batch as the answer to `id`.
  bool putEntry(Napi::Env env, napi_value batch, uint32_t at, uint64_t id, Napi::Value error, Napi::Value value);

  bool disposed_ = false;
  Napi::FunctionReference onAnswers_;
  std::unique_ptr<addon::AnswerHandOff> handOff_;
  std::unique_ptr<addon::ReadableWatch> watch_;
  // Filled by the middleware's sink, on this thread, while it reads.
  std::vector<orvane::PipelinedAnswer> ready_;
  // After the watch: destroyed first.
  std::unique_ptr<orvane::IPipelinedClient> pipeline_;
  std::unordered_map<uint64_t, BulkInFlight> bulks_;
  PipelinedJsonCalls jsonCalls_;
  std::unique_ptr<SubscriptionCreations> creations_;
  orvane::IFlatbufferJson* converter_ = nullptr;  // the system's
  addon::RequestListCache requestCache_;
  addon::OwnerLink<WrappedClient> owner_;
};
