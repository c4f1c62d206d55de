// The argument checks and conversions of the bulk operations, shared by
// Client and the pipelined client. Each returns false with the failure
// reported on `call`; the disposed check, which follows all conversions,
// is the caller's.
#pragma once

#include <napi.h>

#include <vector>

#include "addon/call.h"
#include "middleware/bulk.h"
#include "variant/request_list_cache.h"

namespace addon {

// The request list of one call, and the address strings it was read from,
// which the results reuse. The list sent is `requests` or the one the
// client's cache kept.
struct BulkBatch {
  std::vector<orvane::BulkRequest> requests;
  const std::vector<orvane::BulkRequest>* sent = &requests;
  Napi::Value strings;

  BulkBatch() = default;
  BulkBatch(const BulkBatch&) = delete;
  BulkBatch& operator=(const BulkBatch&) = delete;
};

enum class BulkArguments {
  Read,         // (addresses[, args[, argVariantTypes]])
  Write,        // (addresses, writeValues[, writeValueVariantTypes])
  Create,       // (addresses, args[, argVariantTypes])
  AddressOnly,  // (addresses): remove, browse, readMetadata
};

bool bulkArguments(Call& call, BulkArguments kind, RequestListCache& cache, BulkBatch& batch);

}  // namespace addon
