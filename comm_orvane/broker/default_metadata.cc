#include "broker/default_metadata.h"

#include <flatbuffers/flatbuffers.h>

#include "protocol/body_writer.h"
#include "schemas/node_metadata_generated.h"

namespace orvane::broker {

namespace fb = orvane::schemas;

std::vector<uint8_t> buildDefaultMetadata(std::string_view address, DefaultNodeKind kind) {
  flatbuffers::FlatBufferBuilder builder(256);
  // "plant/line1/motor" gives "motor"; an address without a slash is used whole, and one that ends
  // in a slash gives an empty name.
  const size_t slash = address.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  const auto displayName = builder.CreateString(name.data(), name.size());
  std::vector<flatbuffers::Offset<fb::NodeReference>> none;
  const auto references = builder.CreateVectorOfSortedTables(&none);
  const bool provided = kind == DefaultNodeKind::ProviderNode;
  // A folder can only be browsed, a type can be read and browsed, and a provider node allows all
  // five operations.
  const auto operations = fb::CreateAllowedOperations(builder, /*read=*/kind != DefaultNodeKind::Folder,
                                                      /*write=*/provided, /*create=*/provided,
                                                      /*remove=*/provided, /*browse=*/true);
  // FlatBuffers cannot nest the building of objects: the string, the vector and the operations
  // table must be complete before this table is started.
  fb::NodeMetadataBuilder metadata(builder);
  metadata.add_node_class(kind == DefaultNodeKind::Folder ? fb::NodeClass::Folder
                          : kind == DefaultNodeKind::Type ? fb::NodeClass::Type
                                                          : fb::NodeClass::Node);
  metadata.add_operations(operations);
  metadata.add_display_name(displayName);
  metadata.add_references(references);
  builder.Finish(metadata.Finish());
  // Copied out because the builder frees its buffer when it goes out of scope.
  return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// Appends the type tag, then the length as 64 bits, then the buffer; what `body` already holds
// stays in front.
void appendDefaultMetadataValue(std::vector<uint8_t>& body, std::string_view address, DefaultNodeKind kind) {
  const std::vector<uint8_t> metadata = buildDefaultMetadata(address, kind);
  protocol::BodyWriter writer(body);
  writer.putI32(static_cast<int32_t>(VariantType::Flatbuffers));
  writer.putU64(metadata.size());
  writer.putBytes(metadata.data(), metadata.size());
}

}  // namespace orvane::broker
