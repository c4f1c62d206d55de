/*
 * Converts between FlatBuffers values and JSON, and compiles schema text to its binary form, with
 * a flatbuffers::Parser made anew for each call. For the two JSON directions the parser first
 * loads the checked binary schema, then either prints a verified value or parses text into its
 * builder. Finished builders go through takeBuffer into a Variant, and a failed allocation comes
 * back as OV_OUT_OF_MEMORY.
 */
#include "json/typed_json.h"

#include <flatbuffers/idl.h>

#include "json/checked_schema.h"

namespace orvane::json {

namespace {

flatbuffers::IDLOptions jsonOptions(int32_t indentStep) {
  flatbuffers::IDLOptions options;
  options.strict_json = true;  // quoted field names: JSON that any reader takes
  options.output_default_scalars_in_json = true;
  options.indent_step = indentStep < 0 ? -1 : indentStep;
  return options;
}

// A parser that knows the checked schema of `type`, or false with `detail`.
bool loadSchema(const Variant& type, flatbuffers::Parser& parser, std::string& detail) {
  if (checkSchema(type, detail) == nullptr) return false;
  // checkSchema has to pass first, because Deserialize gets the same bytes and reads them as a
  // schema.
  if (!parser.Deserialize(static_cast<const uint8_t*>(type.data()), static_cast<size_t>(type.byteSize()))) {
    detail = "invalid schema: " + parser.error_;
    return false;
  }
  return true;
}

OvResult takeBuffer(const flatbuffers::FlatBufferBuilder& builder, Variant& out, std::string& detail) {
  // An empty builder is reported as an error and does not become a "flatbuffers" Variant without
  // bytes.
  if (builder.GetSize() == 0) {
    detail = "no value";
    return OV_INVALID_VALUE;
  }
  return out.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
}

}  // namespace

OvResult generateTypedJson(const Variant& value, const Variant& type, std::string& json, int32_t indentStep) {
  try {
    flatbuffers::Parser parser(jsonOptions(indentStep));
    std::string detail;
    // The type test comes first, so another kind of value is refused without loading the schema.
    // `detail` is local here and its text is dropped.
    if (value.type() != VariantType::Flatbuffers || !loadSchema(type, parser, detail)) return OV_TYPE_MISMATCH;
    if (!verifyValue(*reflection::GetSchema(type.data()), value)) return OV_INVALID_VALUE;
    std::string text;
    if (!flatbuffers::GenerateText(parser, value.data(), &text)) return OV_INVALID_VALUE;
    // The generator ends its text with a line break unless asked for one line.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // `json` is assigned only on success; a failed call leaves the caller's text as it was.
    json = std::move(text);
    return OV_OK;
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

OvResult parseTypedJson(const std::string& json, const Variant& type, Variant& value, std::string& detail) {
  try {
    flatbuffers::Parser parser(jsonOptions(-1));
    if (!loadSchema(type, parser, detail)) return OV_TYPE_MISMATCH;
    if (!parser.ParseJson(json.c_str())) {
      detail = parser.error_;
      return OV_INVALID_VALUE;
    }
    return takeBuffer(parser.builder_, value, detail);
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

OvResult compileSchema(const std::string& schemaText, Variant& type, std::string& detail) {
  try {
    flatbuffers::Parser parser;
    // A search path that holds nothing: an include statement finds no file.
    const char* includePaths[] = {"/nonexistent/orvane-no-includes/", nullptr};
    if (!parser.Parse(schemaText.c_str(), includePaths)) {
      detail = parser.error_;
      return OV_INVALID_VALUE;
    }
    if (parser.root_struct_def_ == nullptr) {
      detail = "the schema declares no root_type";
      return OV_INVALID_VALUE;
    }
    // Serialize writes the binary schema into parser.builder_, which takeBuffer reads next, so the
    // order matters.
    parser.Serialize();
    return takeBuffer(parser.builder_, type, detail);
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

}  // namespace orvane::json
