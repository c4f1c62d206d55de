// The argument checks of the single-node operations, in the order each
// Client method runs them, shared by Client and the pipelined client so
// that both report the same failures with the same messages. Each returns
// false with the failure reported on `call`. `disposed` by reference:
// converting an array runs its element getters, which may close the owner.
#pragma once

#include <string>

#include "addon/call.h"
#include "variant/variant.h"

namespace addon {

struct NodeCallArguments {
  std::string address;
  orvane::Variant data;
};

// read(address[, arg[, argVariantType]]) and create(address, arg[, argVariantType]).
bool readArguments(Call& call, const bool& disposed, NodeCallArguments& out);
bool createArguments(Call& call, const bool& disposed, NodeCallArguments& out);
// write(address, writeValue[, writeValueVariantType]).
bool writeArguments(Call& call, const bool& disposed, NodeCallArguments& out);
// remove, browse and readMetadata: (address).
bool addressArguments(Call& call, const bool& disposed, NodeCallArguments& out);

}  // namespace addon
