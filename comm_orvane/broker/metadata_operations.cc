#include "broker/metadata_operations.h"

#include <flatbuffers/flatbuffers.h>

#include "protocol/body_reader.h"
#include "schemas/node_metadata_generated.h"
#include "security/access_rules.h"

namespace orvane::broker {

namespace fb = orvane::schemas;

void narrowMetadataOperations(std::vector<uint8_t>& value, const std::function<bool(uint32_t access)>& permits) {
  protocol::BodyReader reader(value.data(), value.size());
  protocol::ValueView view;
  if (!reader.getValueView(view) || !reader.atEnd() || view.type != VariantType::Flatbuffers) return;
  // The view points into `value`: the table is changed where it lies.
  uint8_t* bytes = value.data() + (view.data - value.data());
  flatbuffers::Verifier verifier(bytes, view.size);
  if (!verifier.VerifyBuffer<fb::NodeMetadata>(nullptr)) return;
  const fb::AllowedOperations* allowed = flatbuffers::GetRoot<fb::NodeMetadata>(bytes)->operations();
  if (allowed == nullptr) return;
  // A generated table is a flatbuffers::Table at the same address (its base, made private).
  auto* operations = reinterpret_cast<flatbuffers::Table*>(const_cast<fb::AllowedOperations*>(allowed));
  using Field = fb::AllowedOperations;
  const struct {
    flatbuffers::voffset_t field;
    uint32_t access;
  } fields[] = {
      {Field::VT_READ, security::kAccessRead},     {Field::VT_WRITE, security::kAccessWrite},
      {Field::VT_CREATE, security::kAccessCreate}, {Field::VT_REMOVE, security::kAccessRemove},
      {Field::VT_BROWSE, security::kAccessBrowse},
  };
  // A field that is set is stored, so it can be cleared in place; one not
  // stored reads as false already.
  for (const auto& [field, access] : fields) {
    if (operations->GetField<uint8_t>(field, 0) != 0 && !permits(access)) operations->SetField<uint8_t>(field, 0, 0);
  }
}

}  // namespace orvane::broker
