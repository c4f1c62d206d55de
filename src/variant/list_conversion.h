// Lists of addresses, values and type names for the bulk and multi-address
// methods, and the frozen result array of a bulk operation. The array
// arguments have been checked to be arrays by the caller. JavaScript thread only.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace addon {

OvResult toAddressList(Napi::Array addresses, std::vector<std::string>& out);
OvResult toBulkRequests(Napi::Array addresses, std::vector<orvane::BulkRequest>& out);
OvResult toBulkRequestsWithValues(Napi::Array addresses, const std::vector<orvane::Variant>& values,
                                  std::vector<orvane::BulkRequest>& out);
OvResult toVariantList(Napi::Env env, Napi::Array values, std::vector<orvane::Variant>& out);
OvResult toVariantListWithTypes(Napi::Env env, Napi::Array values, Napi::Array typeNames,
                                std::vector<orvane::Variant>& out);
// Frozen array of frozen {value, type, address, timestamp, result}.
Napi::Array toJsBulkResults(Napi::Env env, const std::vector<orvane::BulkResult>& results);

}  // namespace addon
