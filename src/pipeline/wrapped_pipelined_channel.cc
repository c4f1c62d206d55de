/*
 * Exposes a pipelined channel to JavaScript as a class whose operations return a numeric id at
 * once, while their outcome comes later through the callback onAnswers_. The watch calls
 * readAnswers() when the connection has data, the pipeline's sink fills ready_, and the batch goes
 * out as one flat array of id, error and value triples. bulks_, jsonCalls_ and creations_ keep
 * what an outcome needs beyond its id until it arrives or is forgotten. close() ends all of this
 * once, and disposed_ marks the channel closed for the methods called afterwards.
 */
#include "pipeline/wrapped_pipelined_channel.h"

#include <string>
#include <utility>

#include "addon/call.h"
#include "addon/raise_failure.h"
#include "addon/result_code_name.h"
#include "addon/result_object.h"
#include "addon/tagged_class.h"
#include "client/bulk_call_arguments.h"
#include "client/json_call_arguments.h"
#include "client/node_call_arguments.h"
#include "client/wrapped_client.h"
#include "subscription/wrapped_subscription.h"
#include "variant/list_conversion.h"
#include "variant/to_js.h"

namespace {

using orvane::PipelinedOperation;

// The message is the code's name, and the code itself is attached to the error. failure() uses the
// same form, so an error asked for by code looks like one that came with an answer.
Napi::Error resultError(Napi::Env env, OvResult code) {
  return addon::withResultCode(Napi::Error::New(env, addon::resultCodeName(code)), code);
}

// The operations whose Client method resolves with the node's typed value;
// the others resolve with a result object.
bool answersWithValue(PipelinedOperation op) {
  return op == PipelinedOperation::Read || op == PipelinedOperation::Create || op == PipelinedOperation::Browse ||
         op == PipelinedOperation::Metadata;
}

}  // namespace

namespace addon {

void AnswerTraits::deliver(Napi::Env env, Napi::Function callback, AnswerContext*,
                           std::unique_ptr<orvane::PipelinedAnswer> answer) {
  // The callback is empty when the environment can no longer run JavaScript; there is then nobody
  // to tell.
  if (callback.IsEmpty() || answer->requestId != kClosedNotice) return;
  // Plain Node-API calls: this may come while a worker is being terminated.
  napi_value notice = nullptr;
  napi_value id = nullptr;
  napi_value nothing = nullptr;
  napi_value undefined = nullptr;
  if (napi_create_array_with_length(env, 3, &notice) != napi_ok || napi_create_int32(env, 0, &id) != napi_ok ||
      napi_get_null(env, &nothing) != napi_ok || napi_get_undefined(env, &undefined) != napi_ok ||
      napi_set_element(env, notice, 0, id) != napi_ok || napi_set_element(env, notice, 1, nothing) != napi_ok ||
      napi_set_element(env, notice, 2, undefined) != napi_ok) {
    return;
  }
  napi_value ignored = nullptr;
  napi_call_function(env, undefined, callback, 1, &notice, &ignored);
}

}  // namespace addon

void WrappedPipelinedChannel::Initialize(Napi::Env env, Napi::Object exports, addon::Module&) {
  using addon::method;
  using T = WrappedPipelinedChannel;
  // The JavaScript "close" is closeWithClient(), which closes the client as well; the C++ close()
  // ends the channel alone.
  Napi::Function constructor = DefineClass(env, "PipelinedChannel",
                                           {
                                               method<T, &T::read>("read"),
                                               method<T, &T::write>("write"),
                                               method<T, &T::create>("create"),
                                               method<T, &T::remove>("remove"),
                                               method<T, &T::browse>("browse"),
                                               method<T, &T::readMetadata>("readMetadata"),
                                               method<T, &T::bulkRead>("bulkRead"),
                                               method<T, &T::bulkWrite>("bulkWrite"),
                                               method<T, &T::bulkCreate>("bulkCreate"),
                                               method<T, &T::bulkRemove>("bulkRemove"),
                                               method<T, &T::bulkBrowse>("bulkBrowse"),
                                               method<T, &T::bulkReadMetadata>("bulkReadMetadata"),
                                               method<T, &T::ping>("ping"),
                                               method<T, &T::readJson>("readJson"),
                                               method<T, &T::writeJson>("writeJson"),
                                               method<T, &T::createSubscription>("createSubscription"),
                                               method<T, &T::forget>("forget"),
                                               method<T, &T::isConnected>("isConnected"),
                                               method<T, &T::getConnectionStatus>("getConnectionStatus"),
                                               method<T, &T::getAuthToken>("getAuthToken"),
                                               method<T, &T::requestTimeout>("requestTimeout"),
                                               method<T, &T::failure>("failure"),
                                               method<T, &T::closeWithClient>("close"),
                                           });
  if (env.IsExceptionPending()) return;
  // Not an export of the module, whose exports are its five classes: a
  // door for the package's async.js, under a registered symbol, hidden
  // from enumeration. Plain Node-API calls: Symbol.for runs JavaScript,
  // which a worker being terminated refuses, and node-addon-api's error
  // for that would abort the process.
  napi_value global = nullptr;
  napi_value symbolClass = nullptr;
  napi_value symbolFor = nullptr;
  napi_value name = nullptr;
  napi_value key = nullptr;
  // The key is Symbol.for(kPipelinedChannelKey), called with Symbol as its receiver. The chain
  // stops at the first call that fails, since each step uses the handle made by the one before.
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "Symbol", &symbolClass) != napi_ok ||
      napi_get_named_property(env, symbolClass, "for", &symbolFor) != napi_ok ||
      napi_create_string_utf8(env, kPipelinedChannelKey, NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_call_function(env, symbolClass, symbolFor, 1, &name, &key) != napi_ok) {
    return;
  }
  napi_property_descriptor descriptor{};
  descriptor.name = key;
  descriptor.value = constructor;
  // The default attributes also make the property read-only and not configurable, so a script
  // cannot replace the class under this key.
  descriptor.attributes = napi_default;
  napi_define_properties(env, exports, 1, &descriptor);
}

WrappedPipelinedChannel::WrappedPipelinedChannel(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<WrappedPipelinedChannel>(info) {
  if (!addon::tagInstance<WrappedPipelinedChannel>(info.This().As<Napi::Object>())) return;
  addon::Call call(info, addon::Channel::Throw);
  std::string remote;
  // The arguments are the client, the remote and the callback, in this order. Each early return
  // leaves the later members unset, which is why close() tests them for null.
  if (!call.count({3}) || !call.string(1, "remote", remote) || !call.function(2, "onAnswer")) return;
  WrappedClient* client = addon::unwrapTagged<WrappedClient>(info.Env(), info[0]);
  if (client == nullptr) return;
  if (!call.live(client->middlewareSystem() == nullptr)) return;
  converter_ = client->middlewareSystem()->jsonConverter();
  onAnswers_ = Napi::Persistent(info[2].As<Napi::Function>());
  handOff_ = addon::AnswerHandOff::create(info.Env(), info[2].As<Napi::Function>(), "PipelinedChannel",
                                          std::make_unique<addon::AnswerContext>());
  if (handOff_ == nullptr) return;
  // An idle channel thus does not keep the process alive through its hand-off.
  handOff_->unref(info.Env());
  creations_ =
      SubscriptionCreations::create(info.Env(), [this](int64_t id, OvResult code) { subscriptionCreated(id, code); });
  if (creations_ == nullptr) return;
  // Made without a descriptor: watchConnection() starts it once the pipeline has one.
  watch_ = std::make_unique<addon::ReadableWatch>(info.Env(), [this] { readAnswers(); });
  // The sink runs on this thread, inside readAvailable().
  pipeline_.reset(client->middlewareSystem()->pipelineFactory()->createPipelinedClient(
      remote, [this](orvane::PipelinedAnswer&& answer) { ready_.push_back(std::move(answer)); }, true));
  if (!call.require(pipeline_ != nullptr, addon::kCreateClientFailedMessage)) return;
  // Does nothing when there is no descriptor yet; sent() tries again after each request.
  watchConnection();
  // Comes last, so that the client lists only a channel whose parts are all in place.
  client->adoptChannel(this);
}

WrappedPipelinedChannel::~WrappedPipelinedChannel() {
  // Read before close(), which lets go of the owner. After an earlier close() there is no owner
  // left to tell.
  WrappedClient* owner = owner_.get();
  close();
  if (owner != nullptr) owner->forgetChannel(this);
}

void WrappedPipelinedChannel::close() {
  if (disposed_) return;
  // Set before anything is taken apart, so that a second close(), such as the destructor's after
  // an explicit one, returns at once.
  disposed_ = true;
  // The descriptor is let go of before its stream closes.
  watch_.reset();
  if (pipeline_ != nullptr) pipeline_->close();
  pipeline_.reset();
  ready_.clear();
  if (creations_ != nullptr) creations_->close();
  if (handOff_ != nullptr) {
    // A close by the client's system (stop, teardown) must settle the calls
    // still pending in JavaScript; this may run in a finalizer, where no
    // JavaScript can be called, hence through the hand-off.
    auto notice = std::make_unique<orvane::PipelinedAnswer>();
    notice->requestId = addon::kClosedNotice;
    // Queued before the release, which ends the use of the hand-off. The notice carries id 0,
    // which no request has, so it cannot be taken for an answer.
    handOff_->queue(std::move(notice));
    handOff_->release();
  }
  onAnswers_.Reset();
  bulks_.clear();
  jsonCalls_.clear();
  owner_.releaseObject();
}

void WrappedPipelinedChannel::watchConnection() {
  // An active watch is left as it is. After a connection has ended, readAnswers() has stopped the
  // watch, so the next call here starts it on the new descriptor.
  if (watch_ == nullptr || watch_->active()) return;
  const int fd = pipeline_->readableDescriptor();
  if (fd >= 0) watch_->start(fd);
}

namespace {

// A handle scope of plain Node-API calls, which fail quietly where
// node-addon-api's would abort: the event loop may call while a worker is
// being terminated.
class PlainHandleScope {
 public:
  explicit PlainHandleScope(napi_env env) : env_(env) {
    if (napi_open_handle_scope(env, &scope_) != napi_ok) scope_ = nullptr;
  }
  PlainHandleScope(const PlainHandleScope&) = delete;
  PlainHandleScope& operator=(const PlainHandleScope&) = delete;
  ~PlainHandleScope() {
    if (scope_ != nullptr) napi_close_handle_scope(env_, scope_);
  }
  // Must be tested before any handle is made: with no scope open, the caller gives up.
  bool open() const { return scope_ != nullptr; }

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

}  // namespace

// Handles everything one wake-up brings in a single call of JavaScript. The pipeline is read
// first, the answers are then turned into triples, and the callback runs last, because it may send
// new requests or close the channel.
void WrappedPipelinedChannel::readAnswers() {
  if (disposed_) return;
  if (!pipeline_->readAvailable()) {
    // The connection has ended. The watch stops before the pipeline disconnects, so that it does
    // not poll a closed descriptor. Answers read before the end are still in ready_ and are
    // delivered below.
    watch_->stop();
    pipeline_->disconnect();
  }
  if (ready_.empty()) return;
  std::vector<orvane::PipelinedAnswer> answers;
  // Leaves ready_ empty for the next read, while this batch is worked through in a local vector.
  answers.swap(ready_);
  Napi::Env env = onAnswers_.Env();
  // The event loop calls with no handle scope open, and the values made below need one.
  PlainHandleScope scope(env);
  napi_value batch = nullptr;
  // Sized for every answer, though some may be skipped below. With three answers, one of them
  // forgotten, the length is 9, and slots 6 to 8 stay empty and read as undefined.
  if (!scope.open() || napi_create_array_with_length(env, answers.size() * 3, &batch) != napi_ok) return;
  uint32_t at = 0;
  for (orvane::PipelinedAnswer& answer : answers) {
    // The requests of JSON calls are sorted out first, as JavaScript does not know the ids of
    // their later requests.
    if (jsonCalls_.owns(answer.requestId)) {
      uint64_t callId = 0;
      // Its next request may go out on a connection made for it.
      const std::unique_ptr<JsonExchange> finished = jsonCalls_.answer(*pipeline_, std::move(answer), callId);
      // The call goes on with its next request, so it takes no slot in the batch and `at` stays
      // where it is.
      if (finished == nullptr) continue;
      if (!putJsonAnswer(env, batch, at, callId, *finished)) return;
    } else {
      if (orvane::isBulk(answer.op) && bulks_.count(answer.requestId) == 0) continue;  // forgotten
      if (!putAnswer(env, batch, at, answer)) return;
    }
    at += 3;
  }
  // A JSON call's next request may have made a new connection, whose descriptor is not watched
  // yet.
  watchConnection();
  napi_value global = nullptr;
  napi_value ignored = nullptr;
  if (napi_get_global(env, &global) != napi_ok) return;
  // As a callback from the loop: the Promise jobs it starts run when it returns.
  napi_make_callback(env, nullptr, global, onAnswers_.Value(), 1, &batch, &ignored);
  // No JavaScript caller stands above a loop callback to catch what onAnswers_ throws. Only the
  // local `env` is used here, since the callback may have closed the channel.
  addon::raisePendingAsFatal(env);
}

// Fills the three slots from `at` for one plain or bulk answer. A bad result becomes the error
// whatever the operation; otherwise the operation decides the form of the value. For a bulk answer
// the caller must have checked that bulks_ has its id, as the lookup is not tested here.
bool WrappedPipelinedChannel::putAnswer(Napi::Env env, napi_value batch, uint32_t at, orvane::PipelinedAnswer& answer) {
  const addon::ObjectBuilders& builders = addon::Module::of(env).builders;
  Napi::Value error = env.Null();
  Napi::Value value = env.Undefined();
  BulkInFlight bulk;
  if (orvane::isBulk(answer.op)) {
    const auto it = bulks_.find(answer.requestId);
    // Taken out before the conversion, so that the entry is gone even when the answer is an error
    // or its conversion throws.
    bulk = std::move(it->second);
    bulks_.erase(it);
  }
  if (ovIsBad(answer.result)) {
    error = resultError(env, answer.result).Value();
  } else if (orvane::isBulk(answer.op)) {
    value = addon::toJsBulkResults(builders, env, answer.bulk, bulk.requests,
                                   bulk.strings.IsEmpty() ? env.Undefined() : bulk.strings.Value());
  } else if (answersWithValue(answer.op)) {
    value = addon::toJsTypedValue(builders, env, answer.value);
  } else {
    value = addon::makeResultObject(env, answer.result);
  }
  return putEntry(env, batch, at, answer.requestId, error, value);
}

// Uses the id of the call, not that of the answer just read: a call begun as request 7 and
// finished by request 9 is reported as 7.
bool WrappedPipelinedChannel::putJsonAnswer(Napi::Env env, napi_value batch, uint32_t at, uint64_t callId,
                                            const JsonExchange& exchange) {
  const OvResult code = exchange.result();
  if (ovIsBad(code)) {
    return putEntry(env, batch, at, callId,
                    addon::jsonCallError(env, exchange.operation(), code, exchange.detail()).Value(), env.Undefined());
  }
  return putEntry(env, batch, at, callId, env.Null(),
                  addon::jsonCallValue(env, exchange.operation(), code, exchange.json()));
}

bool WrappedPipelinedChannel::putEntry(Napi::Env env, napi_value batch, uint32_t at, uint64_t requestId,
                                       Napi::Value error, Napi::Value value) {
  // A conversion may have left a JavaScript exception pending, which would make the Node-API calls
  // below fail. It is cleared and becomes the error of this entry, so that one bad answer does not
  // cost the others in the batch.
  if (addon::exceptionPending(env)) {
    napi_value pending = nullptr;
    if (napi_get_and_clear_last_exception(env, &pending) != napi_ok) return false;
    error = Napi::Value(env, pending);
    value = env.Undefined();
  }
  napi_value id = nullptr;
  // Writes the id at `at`, the error after it and the value last, so the second entry of a batch
  // fills slots 3, 4 and 5. Ids go out as doubles, which are exact up to 2 to the power of 53.
  return napi_create_double(env, static_cast<double>(requestId), &id) == napi_ok &&
         napi_set_element(env, batch, at, id) == napi_ok && !error.IsEmpty() &&
         napi_set_element(env, batch, at + 1, error) == napi_ok && !value.IsEmpty() &&
         napi_set_element(env, batch, at + 2, value) == napi_ok;
}

Napi::Value WrappedPipelinedChannel::sent(addon::Call& call, uint64_t id) {
  // The request just sent may have opened the connection, so its descriptor is picked up here.
  // Every method that sends a request must return through sent(), or its answer could go
  // unnoticed.
  watchConnection();
  return call.result(Napi::Number::New(call.env(), static_cast<double>(id)));
}

// Shared by the single-node operations. The operation picks the argument check, which also refuses
// a closed channel, and decides whether a value goes along: Read sends one only when given a
// second argument, Remove sends none.
Napi::Value WrappedPipelinedChannel::nodeCall(const Napi::CallbackInfo& info, PipelinedOperation op) {
  addon::Call call(info, addon::Channel::Throw);
  addon::NodeCallArguments args;
  bool checked = false;
  bool hasValue = true;
  switch (op) {
    case PipelinedOperation::Read:
      checked = addon::readArguments(call, disposed_, args);
      hasValue = call.argc() >= 2;
      break;
    case PipelinedOperation::Write:
      checked = addon::writeArguments(call, disposed_, args);
      break;
    case PipelinedOperation::Create:
      checked = addon::createArguments(call, disposed_, args);
      break;
    case PipelinedOperation::Remove:
      hasValue = false;
      checked = addon::addressArguments(call, disposed_, args);
      break;
    default:
      checked = addon::addressArguments(call, disposed_, args);
      break;
  }
  if (!checked) return call.finish();
  uint64_t id = 0;
  // Browse and metadata send an empty value, as the synchronous client does.
  if (!call.succeeded(pipeline_->send(op, args.address, hasValue ? &args.data : nullptr, id))) return call.finish();
  return sent(call, id);
}

Napi::Value WrappedPipelinedChannel::bulkCall(const Napi::CallbackInfo& info, PipelinedOperation op) {
  addon::Call call(info, addon::Channel::Throw);
  // Covers bulk remove, browse and metadata, which take no more than addresses; the three tests
  // below pick the other kinds.
  addon::BulkArguments kind = addon::BulkArguments::AddressOnly;
  if (op == PipelinedOperation::BulkRead) kind = addon::BulkArguments::Read;
  if (op == PipelinedOperation::BulkWrite) kind = addon::BulkArguments::Write;
  if (op == PipelinedOperation::BulkCreate) kind = addon::BulkArguments::Create;
  addon::BulkBatch batch;
  // The channel is tested after the arguments are read, right before pipeline_ is used.
  if (!addon::bulkArguments(call, kind, requestCache_, batch) || !call.live(disposed_)) return call.finish();
  uint64_t id = 0;
  if (!call.succeeded(pipeline_->sendBulk(op, *batch.sent, id))) return call.finish();
  // Keeps what toJsBulkResults() needs when the answer comes. The entry is made only after a
  // successful send, and readAnswers() takes a bulk answer without an entry as forgotten.
  BulkInFlight& entry = bulks_[id];
  entry.requests.resize(batch.sent->size());
  // The addresses are copied by position, entry i for request i, because `batch` ends with this
  // call. The values sent are not kept.
  for (size_t i = 0; i < entry.requests.size(); ++i) entry.requests[i].address = (*batch.sent)[i].address;
  // A persistent reference keeps the strings alive until the answer; a plain handle would end with
  // this call.
  if (!batch.strings.IsEmpty() && !batch.strings.IsUndefined()) entry.strings = Napi::Persistent(batch.strings);
  return sent(call, id);
}

Napi::Value WrappedPipelinedChannel::read(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Read);
}
Napi::Value WrappedPipelinedChannel::write(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Write);
}
Napi::Value WrappedPipelinedChannel::create(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Create);
}
Napi::Value WrappedPipelinedChannel::remove(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Remove);
}
Napi::Value WrappedPipelinedChannel::browse(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Browse);
}
Napi::Value WrappedPipelinedChannel::readMetadata(const Napi::CallbackInfo& info) {
  return nodeCall(info, PipelinedOperation::Metadata);
}
Napi::Value WrappedPipelinedChannel::bulkRead(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkRead);
}
Napi::Value WrappedPipelinedChannel::bulkWrite(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkWrite);
}
Napi::Value WrappedPipelinedChannel::bulkCreate(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkCreate);
}
Napi::Value WrappedPipelinedChannel::bulkRemove(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkRemove);
}
Napi::Value WrappedPipelinedChannel::bulkBrowse(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkBrowse);
}
Napi::Value WrappedPipelinedChannel::bulkReadMetadata(const Napi::CallbackInfo& info) {
  return bulkCall(info, PipelinedOperation::BulkMetadata);
}

Napi::Value WrappedPipelinedChannel::ping(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  uint64_t id = 0;
  // A ping concerns no node: the address is empty and there is no value. Its answer resolves with
  // a result object.
  if (!call.succeeded(pipeline_->send(PipelinedOperation::Ping, std::string(), nullptr, id))) return call.finish();
  return sent(call, id);
}

Napi::Value WrappedPipelinedChannel::jsonCall(const Napi::CallbackInfo& info, JsonOperation operation) {
  addon::Call call(info, addon::Channel::Throw);
  addon::JsonCallArguments args;
  const bool checked = operation == JsonOperation::Read ? addon::readJsonArguments(call, disposed_, args)
                                                        : addon::writeJsonArguments(call, disposed_, args);
  if (!checked) return call.finish();
  auto exchange = std::make_unique<JsonExchange>(operation, std::move(args.address), std::move(args.json),
                                                 args.indentStep, converter_);
  uint64_t id = 0;
  // Every sequence ends with the node's own call, so one that sent nothing failed.
  if (!jsonCalls_.start(*pipeline_, exchange, id))
    return call.fail(addon::jsonCallError(info.Env(), operation, exchange->result(), exchange->detail()));
  return sent(call, id);
}

Napi::Value WrappedPipelinedChannel::readJson(const Napi::CallbackInfo& info) {
  return jsonCall(info, JsonOperation::Read);
}
Napi::Value WrappedPipelinedChannel::writeJson(const Napi::CallbackInfo& info) {
  return jsonCall(info, JsonOperation::Write);
}

Napi::Value WrappedPipelinedChannel::createSubscription(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({2}) || !call.buffer(0, "subscriptionPropertiesFlatbuffers") || !call.function(1, "callback") ||
      !call.live(disposed_)) {
    return call.finish();
  }
  WrappedClient* owner = owner_.get();
  // Besides the channel, the client must still have its middleware client, since the subscription
  // is made on it.
  if (!call.live(owner == nullptr || owner->middlewareClient() == nullptr)) return call.finish();
  Napi::Env env = info.Env();
  addon::Module& module = addon::Module::of(env);
  // Not owned: the client keeps its middleware client.
  Napi::External<orvane::IOrvaneClient> external =
      Napi::External<orvane::IOrvaneClient>::New(env, owner->middlewareClient());
  // Tells the Subscription constructor to leave the middleware subscription to startCreation().
  // The flag is shared by the whole module, so it is set around this one construction and cleared
  // before the error check below can return.
  module.deferSubscriptionCreation = true;
  Napi::Object object = addon::construct(env, module.subscriptionConstructor, {external, info[0], info[1]});
  module.deferSubscriptionCreation = false;
  // The pending exception is taken over, so that the call reports it in its own way.
  if (object.IsEmpty() || env.IsExceptionPending()) return call.fail(env.GetAndClearPendingException());
  WrappedSubscription* subscription = WrappedSubscription::Unwrap(object);
  // Listed at once: the client's close then waits for the creation.
  owner->adoptSubscription(subscription);
  const int64_t id = creations_->start(object, subscription);
  return call.result(Napi::Number::New(env, static_cast<double>(id)));
}

// Ends a creation in one of three ways. A good one that is still wanted is delivered as its id,
// null and the object. A failed one is closed and delivered with its error. An abandoned one is
// closed and nothing is delivered, whatever its code.
void WrappedPipelinedChannel::subscriptionCreated(int64_t id, OvResult code) {
  Napi::Object object;
  WrappedSubscription* subscription = nullptr;
  const bool wanted = creations_->take(id, object, subscription);
  // Null means that the id is not listed, so there is nothing to close or report.
  if (subscription == nullptr) return;
  // Failed, there is nothing to end; abandoned, the subscription ends here.
  if (!wanted || ovIsBad(code)) subscription->close();
  if (!wanted || disposed_) return;
  Napi::Env env = onAnswers_.Env();
  PlainHandleScope scope(env);
  napi_value batch = nullptr;
  if (!scope.open() || napi_create_array_with_length(env, 3, &batch) != napi_ok) return;
  // The id passed here is only a placeholder, replaced below: putEntry() takes an unsigned id,
  // which would turn -1 into 18446744073709551615.
  const bool put = ovIsBad(code) ? putEntry(env, batch, 0, 0, resultError(env, code).Value(), env.Undefined())
                                 : putEntry(env, batch, 0, 0, env.Null(), object);
  napi_value idValue = nullptr;
  if (!put || napi_create_double(env, static_cast<double>(id), &idValue) != napi_ok ||
      napi_set_element(env, batch, 0, idValue) != napi_ok) {
    return;
  }
  napi_value global = nullptr;
  napi_value ignored = nullptr;
  if (napi_get_global(env, &global) != napi_ok) return;
  napi_make_callback(env, nullptr, global, onAnswers_.Value(), 1, &batch, &ignored);
  addon::raisePendingAsFatal(env);
}

// Drops whatever an id stands for, once its caller has stopped waiting. The sign tells the kinds
// apart: below zero it is a subscription being created, above zero a request or a JSON call. An id
// no longer in bulks_ or the JSON calls changes nothing there.
Napi::Value WrappedPipelinedChannel::forget(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({1}) || !call.number(0, "id")) return call.finish();
  const double given = info[0].As<Napi::Number>().DoubleValue();
  if (given < 0) {
    if (!disposed_) creations_->abandon(static_cast<int64_t>(given));
    return info.Env().Undefined();
  }
  const auto id = static_cast<uint64_t>(given);
  if (!disposed_) {
    pipeline_->forget(id);
    // For a JSON call, `id` is its first request, which may have been answered long ago. If call 7
    // is now waiting for request 9, this step is the one that makes the pipeline forget 9.
    jsonCalls_.forget(*pipeline_, id);
  }
  bulks_.erase(id);
  return info.Env().Undefined();
}

Napi::Value WrappedPipelinedChannel::isConnected(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(Napi::Boolean::New(info.Env(), pipeline_->isConnected()));
}

Napi::Value WrappedPipelinedChannel::getConnectionStatus(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(addon::makeResultObject(info.Env(), pipeline_->getConnectionStatus()));
}

Napi::Value WrappedPipelinedChannel::getAuthToken(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  const std::string token = pipeline_->getAuthToken();
  // The length is passed along, so the string does not end at a zero byte inside the token.
  return call.result(Napi::String::New(info.Env(), token.data(), token.size()));
}

Napi::Value WrappedPipelinedChannel::requestTimeout(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  if (!call.count({0}) || !call.live(disposed_)) return call.finish();
  return call.result(Napi::Number::New(info.Env(), pipeline_->requestTimeoutMs()));
}

// Returns an error object for a code instead of throwing it, in the form the named operation would
// fail with. It does not test disposed_, so errors can still be made after the channel has closed.
// Without a kind, or with another one, the plain form is used.
Napi::Value WrappedPipelinedChannel::failure(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Throw);
  uint32_t code = 0;
  std::string kind;
  if (!call.count({1, 2}) || !call.uint32(0, "code", code) || (call.argc() == 2 && !call.string(1, "kind", kind)))
    return call.finish();
  const auto result = static_cast<OvResult>(code);
  // The JSON calls fail with their own error forms, with no detail.
  if (kind == "readJson") return call.result(addon::jsonCallError(info.Env(), JsonOperation::Read, result, "").Value());
  if (kind == "writeJson")
    return call.result(addon::jsonCallError(info.Env(), JsonOperation::Write, result, "").Value());
  return call.result(resultError(info.Env(), result).Value());
}

Napi::Value WrappedPipelinedChannel::closeWithClient(const Napi::CallbackInfo& info) {
  // Read first, because close() lets go of the owner. The channel is closed before its client, and
  // a second call finds no owner and does nothing more.
  WrappedClient* owner = owner_.get();
  close();
  if (owner != nullptr) owner->close();
  return info.Env().Undefined();
}
