// Fuzz target: a node's metadata as a provider answers it, through the
// verifier that every reader runs first, then a read of every field of an
// accepted buffer (the verifier only checks bounds: enum values outside
// the schema's list pass it, so readers must take any value).
#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>

#include "body_fields.h"
#include "schemas/node_metadata_generated.h"

namespace {

size_t touch(const flatbuffers::String* text) { return text == nullptr ? 0 : text->size() + text->c_str()[0]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace schemas = orvane::schemas;
  // Buffers of 2^31 - 1 bytes and more are refused before the verifier,
  // whose own limit is only an assertion.
  if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) return 0;
  flatbuffers::Verifier::Options options;
  flatbuffers::Verifier verifier(data, size, options);
  if (!schemas::VerifyNodeMetadataBuffer(verifier)) return 0;
  const schemas::NodeMetadata* metadata = schemas::GetNodeMetadata(data);
  size_t touched = static_cast<size_t>(metadata->node_class()) + static_cast<size_t>(metadata->display_format());
  touched += schemas::EnumNameNodeClass(metadata->node_class())[0];
  if (const auto* operations = metadata->operations()) {
    touched +=
        operations->read() + operations->write() + operations->create() + operations->remove() + operations->browse();
  }
  touched += touch(metadata->description()) + touch(metadata->description_url()) + touch(metadata->display_name()) +
             touch(metadata->unit());
  if (const auto* extensions = metadata->extensions()) {
    for (const auto* extension : *extensions) touched += touch(extension->key()) + touch(extension->value());
  }
  if (const auto* references = metadata->references()) {
    for (const auto* reference : *references) touched += touch(reference->role()) + touch(reference->target());
    // Readers binary-search the list, whether or not the provider sorted it.
    touched += references->LookupByKey("readType") != nullptr;
  }
  for (const auto* translations : {metadata->description_translations(), metadata->display_name_translations()}) {
    if (translations == nullptr) continue;
    for (const auto* text : *translations) touched += touch(text->language()) + touch(text->text());
  }
  orvane::fuzz::consume(touched);
  return 0;
}
