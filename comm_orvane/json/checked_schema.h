// Binary schemas (.bfbs) arrive from outside, like the buffers they describe.
// FlatBuffers' schema verifier checks only that the schema is a well-formed
// buffer; the reflection code and the parser then index the schema's object
// and enum tables with the numbers found in it, unchecked. checkSchema adds
// the checks that make those lookups safe. Pure functions, any thread.
#pragma once

#include <flatbuffers/reflection.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "variant/variant.h"

namespace orvane::json {

// The verifier's own size limit is only an assert: larger buffers are
// refused before any verifier sees them.
inline constexpr size_t kMaxBufferSize = 0x7FFFFFFE;

// The schema of a "flatbuffers" type Variant, checked: verified as a schema
// buffer, every type index inside the object and enum tables, structs sized
// and free of cycles, a root table present, and no field whose contents the
// reflection code would read without verifying (nested FlatBuffers,
// FlexBuffers). Null, with `detail` set, when any of that fails.
const reflection::Schema* checkSchema(const Variant& type, std::string& detail);

// The root table of a checked schema, as listed in its object table (the
// table whose fields were checked).
const reflection::Object& rootTable(const reflection::Schema& schema);

// Verifies `value` against the schema's root table, field by field, with the
// verifier's default limits; every union with a filled member slot must
// carry a tag the schema knows. False for anything but a "flatbuffers"
// Variant with data.
bool verifyValue(const reflection::Schema& schema, const Variant& value);

}  // namespace orvane::json
