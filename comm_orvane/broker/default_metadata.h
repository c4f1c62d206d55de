// The metadata the broker gives for a node whose provider has none of its
// own (the provider answered OV_UNSUPPORTED), for the inner nodes of the
// registry and for registered types.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::broker {

enum class DefaultNodeKind { ProviderNode, Folder, Type };

// A NodeMetadata FlatBuffers buffer: the node's last segment as display
// name, the operations that the kind allows, and an empty (sorted)
// reference list.
std::vector<uint8_t> buildDefaultMetadata(std::string_view address, DefaultNodeKind kind);

// The same, appended to a body as a "flatbuffers" value.
void appendDefaultMetadataValue(std::vector<uint8_t>& body, std::string_view address, DefaultNodeKind kind);

}  // namespace orvane::broker
