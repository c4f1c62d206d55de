// Client: bulkRead, bulkWrite, bulkCreate, bulkRemove, bulkBrowse and
// bulkReadMetadata. One middleware call per batch; the per-entry codes reach
// JavaScript untouched in each entry's result object. In every bulk method
// the disposed check follows all argument conversions.
#include <memory>
#include <string>
#include <vector>

#include "addon/call.h"
#include "client/wrapped_client.h"
#include "variant/list_conversion.h"

namespace {

using orvane::BulkRequest;
using orvane::BulkResult;
using orvane::IOrvaneClient;

using BulkOperation = OvResult (IOrvaneClient::*)(const std::vector<BulkRequest>&, std::vector<BulkResult>&,
                                                  const std::string&);

// The trailing options argument of every bulk operation: the defaults.
const std::string kNoOptions;

// How one value-carrying bulk method names its arguments in its messages.
struct ValueArguments {
  const char* values;  // argument 1
  const char* types;   // argument 2
  const char* prefixWithTypes;
  const char* prefixWithoutTypes;
};

constexpr ValueArguments kReadArguments{"args", "argVariantTypes",
                                        "argument 'args' or 'argVariantTypes' invalid: ", "argument 'args' invalid: "};
constexpr ValueArguments kWriteArguments{
    "writeValues", "writeValueVariantTypes",
    "argument 'writeValues' or 'writeValueVariantTypes' invalid: ", "argument 'writeValues' invalid: "};
constexpr ValueArguments kCreateArguments{"args", "argVariantTypes",
                                          "argument 'args' invalid: ", "argument 'args' invalid: "};

// The request list of one call, and the address strings it was read from,
// which the results reuse. The list sent is `requests` or the one the
// client's cache kept.
struct Batch {
  std::vector<BulkRequest> requests;
  const std::vector<BulkRequest>* sent = &requests;
  Napi::Value strings;

  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};

Napi::Array arrayArg(const addon::Call& call, size_t index) { return call.arg(index).As<Napi::Array>(); }

const addon::ObjectBuilders& builders(const addon::Call& call) { return addon::Module::of(call.env()).builders; }

// The addresses alone, each with an "unknown" value. A bad address is
// reported by the code's name alone.
bool addressRequests(addon::Call& call, addon::RequestListCache& cache, Batch& batch) {
  return call.array(0, "addresses") && call.converted(addon::toBulkRequests(builders(call), arrayArg(call, 0), cache,
                                                                            batch.requests, batch.sent, &batch.strings),
                                                      "");
}

// Values (argument 1), converted with the type names of argument 2 when it is
// given, then paired with the addresses.
bool valueRequests(addon::Call& call, const ValueArguments& names, Batch& batch) {
  if (!call.array(0, "addresses") || !call.array(1, names.values)) return false;
  std::vector<orvane::Variant> values;
  if (call.argc() == 3) {
    if (!call.array(2, names.types) ||
        !call.converted(addon::toVariantListWithTypes(call.env(), arrayArg(call, 1), arrayArg(call, 2), values),
                        names.prefixWithTypes))
      return false;
  } else if (!call.converted(addon::toVariantList(call.env(), arrayArg(call, 1), values), names.prefixWithoutTypes)) {
    return false;
  }
  return call.converted(
      addon::toBulkRequestsWithValues(builders(call), arrayArg(call, 0), values, batch.requests, &batch.strings), "");
}

// The call itself and the settlement shared by all six methods.
Napi::Value runBulk(addon::Call& call, bool disposed, IOrvaneClient* client, BulkOperation operation,
                    const Batch& batch) {
  if (!call.live(disposed)) return call.finish();
  std::vector<BulkResult> results;
  if (!call.succeeded((client->*operation)(*batch.sent, results, kNoOptions))) return call.finish();
  return call.result(addon::toJsBulkResults(builders(call), call.env(), results, *batch.sent, batch.strings));
}

// The state and the client by reference: reading the addresses runs their
// getters, which may stop the system and so close the client.
Napi::Value addressOnlyBulk(const Napi::CallbackInfo& info, const bool& disposed,
                            const std::unique_ptr<IOrvaneClient>& client, addon::RequestListCache& cache,
                            BulkOperation operation) {
  addon::Call call(info, addon::Channel::Reject);
  Batch batch;
  if (!call.count({1}) || !addressRequests(call, cache, batch)) return call.finish();
  return runBulk(call, disposed, client.get(), operation, batch);
}

}  // namespace

Napi::Value WrappedClient::bulkRead(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  Batch batch;
  if (!call.count({1, 2, 3})) return call.finish();
  const bool converted =
      call.argc() == 1 ? addressRequests(call, requestCache_, batch) : valueRequests(call, kReadArguments, batch);
  if (!converted) return call.finish();
  return runBulk(call, disposed_, client_.get(), &IOrvaneClient::bulkReadSync, batch);
}

Napi::Value WrappedClient::bulkWrite(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  Batch batch;
  if (!call.count({2, 3}) || !valueRequests(call, kWriteArguments, batch)) return call.finish();
  return runBulk(call, disposed_, client_.get(), &IOrvaneClient::bulkWriteSync, batch);
}

Napi::Value WrappedClient::bulkCreate(const Napi::CallbackInfo& info) {
  addon::Call call(info, addon::Channel::Reject);
  Batch batch;
  if (!call.count({2, 3}) || !valueRequests(call, kCreateArguments, batch)) return call.finish();
  return runBulk(call, disposed_, client_.get(), &IOrvaneClient::bulkCreateSync, batch);
}

Napi::Value WrappedClient::bulkRemove(const Napi::CallbackInfo& info) {
  return addressOnlyBulk(info, disposed_, client_, requestCache_, &IOrvaneClient::bulkRemoveSync);
}

Napi::Value WrappedClient::bulkBrowse(const Napi::CallbackInfo& info) {
  return addressOnlyBulk(info, disposed_, client_, requestCache_, &IOrvaneClient::bulkBrowseSync);
}

Napi::Value WrappedClient::bulkReadMetadata(const Napi::CallbackInfo& info) {
  return addressOnlyBulk(info, disposed_, client_, requestCache_, &IOrvaneClient::bulkReadMetadataSync);
}
