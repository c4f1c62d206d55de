// C entry points of the middleware.
#pragma once

#include <cstdint>

#include "middleware/i_orvane_client.h"
#include "middleware/i_orvane_provider.h"
#include "middleware/orvane_api.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

extern "C" {

// Replaces the addresses subscribed under `id` with `addresses[0..count)`.
ORVANE_API OvResult OVR_clientSubscribeModifySync(orvane::IOrvaneClient* client, const char* id, const char** addresses,
                                                  uint32_t count);
// Extracts the part of `value` (a FlatBuffers buffer described by the binary
// schema `type`) that `query` selects into `result`.
ORVANE_API OvResult OVR_getDataFromFlatbuffers(const orvane::Variant* value, const orvane::Variant* type,
                                               const char* query, orvane::Variant* result);
ORVANE_API OvResult OVR_providerGetRejectedNodePaths(orvane::IOrvaneProvider* provider, orvane::Variant* paths);
}
