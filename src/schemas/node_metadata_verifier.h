// Verification of a node's metadata buffer (schemas/node_metadata.fbs)
// before any field of it is read.
#pragma once

#include "schemas/node_metadata_generated.h"
#include "variant/variant.h"

namespace schemas {

// The root NodeMetadata of `metadata` when it is a "flatbuffers" Variant with
// data that passes FlatBuffers' verifier with its default options; null
// otherwise (also for buffers beyond the verifier's 2^31 - 1 byte limit,
// which the verifier itself only asserts).
const orvane::schemas::NodeMetadata* verifiedNodeMetadata(const orvane::Variant& metadata);

}  // namespace schemas
