#include "middleware/c_api.h"

#include <string>
#include <vector>

#include "json/flatbuffers_query.h"

extern "C" {

OvResult OVR_clientSubscribeModifySync(orvane::IOrvaneClient* client, const char* id, const char** addresses,
                                       uint32_t count) {
  if (client == nullptr || id == nullptr || (addresses == nullptr && count > 0)) return OV_INVALID_HANDLE;
  std::vector<std::string> list;
  list.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (addresses[i] == nullptr) return OV_INVALID_VALUE;
    list.emplace_back(addresses[i]);
  }
  return client->modifySubscriptionSync(id, list);
}

OvResult OVR_getDataFromFlatbuffers(const orvane::Variant* value, const orvane::Variant* type, const char* query,
                                    orvane::Variant* result) {
  if (value == nullptr || type == nullptr || query == nullptr || result == nullptr) return OV_INVALID_HANDLE;
  return orvane::json::queryFlatbuffers(*value, *type, query, *result);
}

OvResult OVR_providerGetRejectedNodePaths(orvane::IOrvaneProvider* provider, orvane::Variant* paths) {
  if (provider == nullptr || paths == nullptr) return OV_INVALID_HANDLE;
  return provider->getRejectedNodePaths(*paths);
}
}
