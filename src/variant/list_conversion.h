// Lists of addresses, values and type names for the bulk and multi-address
// methods, and the frozen result array of a bulk operation. The array
// arguments have been checked to be arrays by the caller. JavaScript thread only.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/ov_result.h"
#include "variant/request_list_cache.h"
#include "variant/variant.h"

namespace addon {

class ObjectBuilders;

// The conversions that read address strings do it through `builders`, whose
// script reads each element once.
OvResult toAddressList(const ObjectBuilders& builders, Napi::Array addresses, std::vector<std::string>& out);
// The address-only request list, through the client's `cache`: `out`
// points at the list kept from the client's last call when every address is
// the same string as then, else at a new list, which the cache keeps when
// it is not too long and `built` holds otherwise. `strings` receives an
// array of the address strings read, for toJsBulkResults, or undefined when
// a string may differ from the one its UTF-8 text gives (a lone surrogate).
OvResult toBulkRequests(const ObjectBuilders& builders, Napi::Array addresses, RequestListCache& cache,
                        std::vector<orvane::BulkRequest>& built, const std::vector<orvane::BulkRequest>*& out,
                        Napi::Value* strings);
// `strings` as for toBulkRequests, when given.
OvResult toBulkRequestsWithValues(const ObjectBuilders& builders, Napi::Array addresses,
                                  const std::vector<orvane::Variant>& values, std::vector<orvane::BulkRequest>& out,
                                  Napi::Value* strings = nullptr);
OvResult toVariantList(Napi::Env env, Napi::Array values, std::vector<orvane::Variant>& out);
OvResult toVariantListWithTypes(Napi::Env env, Napi::Array values, Napi::Array typeNames,
                                std::vector<orvane::Variant>& out);
// Frozen array of frozen {value, type, address, timestamp, result}. An
// answer that carries the address of the request at its own index gets that
// request's string from `requestStrings` (as toBulkRequests gave it; any
// other value: every address string is made anew).
Napi::Array toJsBulkResults(const ObjectBuilders& builders, Napi::Env env,
                            const std::vector<orvane::BulkResult>& results,
                            const std::vector<orvane::BulkRequest>& requests, Napi::Value requestStrings);

}  // namespace addon
