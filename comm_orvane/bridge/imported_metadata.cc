/*
 * Rebuilds a node's metadata so that each reference target lies below the local prefix, with the
 * other fields carried over. The incoming bytes are verified, searched for a target, and only then
 * copied into a new buffer from the leaves up, because FlatBuffers needs strings, vectors and
 * child tables complete before the table that points to them is begun. A result left cleared means
 * that there was nothing to rewrite, and the callback wrapper then hands on the original. Each
 * call has its own builder, so calls share no state.
 */
#include "bridge/imported_metadata.h"

#include <flatbuffers/flatbuffers.h>

#include <vector>

#include "schemas/node_metadata_generated.h"

namespace orvane::bridge {

namespace {

namespace fb = orvane::schemas;
using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using flatbuffers::String;
using flatbuffers::Vector;

// What the module's clients verify a metadata buffer with: a buffer they
// refuse goes on untouched, so that they refuse it here as at the site.
constexpr uint64_t kSmallestBuffer = 12;
constexpr uint64_t kLargestBuffer = 0x7FFFFFFE;

// The table returned points into the variant's own bytes, so it is usable only as long as
// `metadata` lives unchanged. Null stands for another type, no data, a size outside the two limits
// or a failed verification, and importMetadata treats them alike.
const fb::NodeMetadata* verifiedMetadata(const Variant& metadata) {
  if (metadata.type() != VariantType::Flatbuffers || metadata.data() == nullptr) return nullptr;
  const uint64_t size = metadata.byteSize();
  if (size < kSmallestBuffer || size > kLargestBuffer) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(metadata.data());
  flatbuffers::Verifier::Options options;
  options.max_depth = 64;
  options.max_tables = 1000000;
  options.check_alignment = true;
  flatbuffers::Verifier verifier(bytes, static_cast<size_t>(size), options);
  if (!fb::VerifyNodeMetadataBuffer(verifier)) return nullptr;
  return fb::GetNodeMetadata(bytes);
}

// An empty target string counts as a target, since only a null one means the field is absent; it
// is later rewritten to the bare prefix.
bool hasTarget(const fb::NodeMetadata& metadata) {
  if (metadata.references() == nullptr) return false;
  for (const fb::NodeReference* reference : *metadata.references()) {
    if (reference->target() != nullptr) return true;
  }
  return false;
}

// Whether a table holds a field at all: its accessor gives the default either way.
template <typename Table>
bool holds(const Table& table, flatbuffers::voffset_t field) {
  // Generated tables inherit from flatbuffers::Table privately and add no data of their own, so
  // the cast is what makes CheckField reachable.
  return reinterpret_cast<const flatbuffers::Table&>(table).CheckField(field);
}

std::string_view textOf(const String& text) { return std::string_view(text.data(), text.size()); }

// A null offset keeps the field absent in the copy, while an empty string gets a real offset and
// stays present.
Offset<String> copyString(FlatBufferBuilder& builder, const String* text) {
  return text == nullptr ? Offset<String>() : builder.CreateString(text->data(), text->size());
}

// Entries in the order they came: a list the site did not sort stays so.
template <typename Entry, typename Copy>
Offset<Vector<Offset<Entry>>> copyList(FlatBufferBuilder& builder, const Vector<Offset<Entry>>* list, Copy copy) {
  if (list == nullptr) return 0;
  // The offsets are gathered first because each copy writes its own strings and table, which the
  // builder does not allow while a vector is open. An empty list still becomes a present, empty
  // vector.
  std::vector<Offset<Entry>> entries;
  entries.reserve(list->size());
  for (const Entry* entry : *list) entries.push_back(copy(*entry));
  return builder.CreateVector(entries);
}

Offset<fb::Extension> copyExtension(FlatBufferBuilder& builder, const fb::Extension& extension) {
  const auto key = copyString(builder, extension.key());
  const auto value = copyString(builder, extension.value());
  return fb::CreateExtension(builder, key, value);
}

Offset<fb::LocalizedText> copyText(FlatBufferBuilder& builder, const fb::LocalizedText& text) {
  const auto language = copyString(builder, text.language());
  const auto translated = copyString(builder, text.text());
  return fb::CreateLocalizedText(builder, language, translated);
}

// Scalars are added only where the site's table holds them; the builder
// forces defaults, so one held with its default value stays held.
Offset<fb::AllowedOperations> copyOperations(FlatBufferBuilder& builder, const fb::AllowedOperations* operations) {
  // This return has to come before the table builder below, whose constructor already opens a
  // table.
  if (operations == nullptr) return 0;
  using Field = fb::AllowedOperations;
  fb::AllowedOperationsBuilder out(builder);
  if (holds(*operations, Field::VT_READ)) out.add_read(operations->read());
  if (holds(*operations, Field::VT_WRITE)) out.add_write(operations->write());
  if (holds(*operations, Field::VT_CREATE)) out.add_create(operations->create());
  if (holds(*operations, Field::VT_REMOVE)) out.add_remove(operations->remove());
  if (holds(*operations, Field::VT_BROWSE)) out.add_browse(operations->browse());
  return out.Finish();
}

}  // namespace

std::string importedAddress(std::string_view prefix, std::string_view remote) {
  std::string address(prefix);
  if (remote.empty()) return address;
  address += '/';
  address += remote;
  return address;
}

// Clearing first ensures that an old value in `imported` is not taken for a result. OV_OK with an
// unknown type tells the caller to use `metadata` itself; a bad code comes from storing the
// finished buffer.
OvResult importMetadata(std::string_view prefix, const Variant& metadata, Variant& imported) {
  imported.clear();
  const fb::NodeMetadata* site = verifiedMetadata(metadata);
  if (site == nullptr || !hasTarget(*site)) return OV_OK;

  // Only a starting capacity: each target grows by the prefix and a slash, and the builder
  // enlarges its buffer when many targets need more.
  FlatBufferBuilder builder(static_cast<size_t>(metadata.byteSize()) + 64);
  builder.ForceDefaults(true);
  const auto operations = copyOperations(builder, site->operations());
  const auto description = copyString(builder, site->description());
  const auto descriptionUrl = copyString(builder, site->description_url());
  const auto displayName = copyString(builder, site->display_name());
  const auto unit = copyString(builder, site->unit());
  const auto extensions =
      copyList(builder, site->extensions(), [&builder](const fb::Extension& e) { return copyExtension(builder, e); });
  const auto references = copyList(builder, site->references(), [&](const fb::NodeReference& reference) {
    const auto role = copyString(builder, reference.role());
    const auto target = reference.target() == nullptr
                            ? Offset<String>()
                            : builder.CreateString(importedAddress(prefix, textOf(*reference.target())));
    return fb::CreateNodeReference(builder, role, target);
  });
  const auto descriptionTranslations =
      copyList(builder, site->description_translations(),
               [&builder](const fb::LocalizedText& t) { return copyText(builder, t); });
  const auto displayNameTranslations =
      copyList(builder, site->display_name_translations(),
               [&builder](const fb::LocalizedText& t) { return copyText(builder, t); });

  using Field = fb::NodeMetadata;
  fb::NodeMetadataBuilder out(builder);
  if (holds(*site, Field::VT_NODE_CLASS)) out.add_node_class(site->node_class());
  if (holds(*site, Field::VT_DISPLAY_FORMAT)) out.add_display_format(site->display_format());
  // Offsets need no holds() test: the builder skips a null offset even when defaults are forced,
  // so an absent child stays absent.
  out.add_operations(operations);
  out.add_description(description);
  out.add_description_url(descriptionUrl);
  out.add_display_name(displayName);
  out.add_unit(unit);
  out.add_extensions(extensions);
  out.add_references(references);
  out.add_description_translations(descriptionTranslations);
  out.add_display_name_translations(displayNameTranslations);
  builder.Finish(out.Finish());
  return imported.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
}

// Without data the site's code passes through as it is. With data the code is kept too, unless the
// rewriting fails, in which case that failure is reported with no data. `imported` is local to the
// call, so the callback may use the pointer only until it returns.
ResponseCallback answeringImportedMetadata(std::string prefix, ResponseCallback callback) {
  return [prefix = std::move(prefix), callback = std::move(callback)](OvResult code, const Variant* data) {
    if (data == nullptr) return callback(code, nullptr);
    Variant imported;
    // Never the site's own targets in its place: those would resolve here.
    if (const OvResult made = importMetadata(prefix, *data, imported); ovIsBad(made)) return callback(made, nullptr);
    callback(code, imported.type() == VariantType::Unknown ? data : &imported);
  };
}

}  // namespace orvane::bridge
