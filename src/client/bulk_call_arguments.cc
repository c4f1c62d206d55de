/*
 * Checks and converts the arguments of a bulk call into a BulkBatch. bulkArguments checks the
 * argument count for the kind of call, then hands over to addressRequests or valueRequests. Each
 * step runs only if the one before succeeded, so the first failure is the one reported.
 */
#include "client/bulk_call_arguments.h"

#include "addon/module.h"
#include "variant/list_conversion.h"

namespace addon {

namespace {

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

// Casts without a check, so call.array must have accepted the same index first.
Napi::Array arrayArg(const Call& call, size_t index) { return call.arg(index).As<Napi::Array>(); }

const ObjectBuilders& builders(const Call& call) { return Module::of(call.env()).builders; }

// The addresses alone, each with an "unknown" value. A bad address is
// reported by the code's name alone.
bool addressRequests(Call& call, RequestListCache& cache, BulkBatch& batch) {
  return call.array(0, "addresses") &&
         call.converted(
             toBulkRequests(builders(call), arrayArg(call, 0), cache, batch.requests, batch.sent, &batch.strings), "");
}

// Values (argument 1), converted with the type names of argument 2 when it is
// given, then paired with the addresses.
bool valueRequests(Call& call, const ValueArguments& names, BulkBatch& batch) {
  // Both arrays are checked before anything is converted.
  if (!call.array(0, "addresses") || !call.array(1, names.values)) return false;
  std::vector<orvane::Variant> values;
  // The argument count picks the branch, not the value of argument 2.
  if (call.argc() == 3) {
    if (!call.array(2, names.types) ||
        !call.converted(toVariantListWithTypes(call.env(), arrayArg(call, 1), arrayArg(call, 2), values),
                        names.prefixWithTypes))
      return false;
  } else if (!call.converted(toVariantList(call.env(), arrayArg(call, 1), values), names.prefixWithoutTypes)) {
    return false;
  }
  // Addresses are read after the values, so when both are bad the value is reported. The cache is
  // not involved here, and batch.sent keeps pointing at the batch's own requests.
  return call.converted(
      toBulkRequestsWithValues(builders(call), arrayArg(call, 0), values, batch.requests, &batch.strings), "");
}

}  // namespace

bool bulkArguments(Call& call, BulkArguments kind, RequestListCache& cache, BulkBatch& batch) {
  switch (kind) {
    case BulkArguments::Read:
      if (!call.count({1, 2, 3})) return false;
      // A read with addresses alone can reuse the cached list; one with values builds its list
      // anew.
      return call.argc() == 1 ? addressRequests(call, cache, batch) : valueRequests(call, kReadArguments, batch);
    case BulkArguments::Write:
      return call.count({2, 3}) && valueRequests(call, kWriteArguments, batch);
    case BulkArguments::Create:
      return call.count({2, 3}) && valueRequests(call, kCreateArguments, batch);
    case BulkArguments::AddressOnly:
      return call.count({1}) && addressRequests(call, cache, batch);
  }
  return false;
}

}  // namespace addon
