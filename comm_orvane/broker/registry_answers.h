// What the registry of the provider directory adds to node requests: the
// answer for an address that no provider serves (folders, types, unknown
// addresses), and the fallbacks folded into a provider's answer.
//
// Threading: the broker's event-loop thread only (the directory's).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "broker/provider_directory.h"
#include "middleware/ov_result.h"
#include "protocol/operation.h"

namespace orvane::broker {

// What to do with one node request: answer now, or ask a provider.
struct Route {
  const Registration* provider = nullptr;
  OvResult result = OV_OK;
  std::vector<uint8_t> value;
};

Route routeRequest(const ProviderDirectory& directory, protocol::Operation op, std::string_view address);

// Turns a provider's answer into what the client gets: a browse merged
// with the nodes registered below, metadata the provider leaves to us.
void applyRegistryFallbacks(const ProviderDirectory& directory, protocol::Operation op, std::string_view address,
                            OvResult& result, std::vector<uint8_t>& value);

}  // namespace orvane::broker
