// Client: bulkRead, bulkWrite, bulkCreate, bulkRemove, bulkBrowse and
// bulkReadMetadata. One middleware call per batch; the per-entry codes reach
// JavaScript untouched in each entry's result object. In every bulk method
// the disposed check follows all argument conversions
// (bulk_call_arguments.h).
#include <memory>
#include <string>
#include <vector>

#include "addon/call.h"
#include "client/bulk_call_arguments.h"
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

// The state and the client by reference: reading the addresses runs their
// getters, which may stop the system and so close the client.
Napi::Value runBulk(const Napi::CallbackInfo& info, addon::BulkArguments kind, const bool& disposed,
                    const std::unique_ptr<IOrvaneClient>& client, addon::RequestListCache& cache,
                    BulkOperation operation) {
  addon::Call call(info, addon::Channel::Reject);
  addon::BulkBatch batch;
  if (!addon::bulkArguments(call, kind, cache, batch) || !call.live(disposed)) return call.finish();
  std::vector<BulkResult> results;
  if (!call.succeeded((client.get()->*operation)(*batch.sent, results, kNoOptions))) return call.finish();
  const addon::ObjectBuilders& builders = addon::Module::of(call.env()).builders;
  return call.result(addon::toJsBulkResults(builders, call.env(), results, *batch.sent, batch.strings));
}

}  // namespace

Napi::Value WrappedClient::bulkRead(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::Read, disposed_, client_, requestCache_, &IOrvaneClient::bulkReadSync);
}

Napi::Value WrappedClient::bulkWrite(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::Write, disposed_, client_, requestCache_, &IOrvaneClient::bulkWriteSync);
}

Napi::Value WrappedClient::bulkCreate(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::Create, disposed_, client_, requestCache_, &IOrvaneClient::bulkCreateSync);
}

Napi::Value WrappedClient::bulkRemove(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::AddressOnly, disposed_, client_, requestCache_,
                 &IOrvaneClient::bulkRemoveSync);
}

Napi::Value WrappedClient::bulkBrowse(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::AddressOnly, disposed_, client_, requestCache_,
                 &IOrvaneClient::bulkBrowseSync);
}

Napi::Value WrappedClient::bulkReadMetadata(const Napi::CallbackInfo& info) {
  return runBulk(info, addon::BulkArguments::AddressOnly, disposed_, client_, requestCache_,
                 &IOrvaneClient::bulkReadMetadataSync);
}
