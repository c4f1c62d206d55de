// Queries that pick one part of a FlatBuffers value by a path of field
// names, the language of OVR_getDataFromFlatbuffers (comm_orvane/README.md,
// "Queries"):
//
//   ""                  the root table itself
//   "speed"             a field of the root table
//   "limits.max"        a field of a sub-table (or struct, or union member)
//   "axes[2].position"  an element of a vector (or fixed array), then a field
//   "axes[2]"           a whole element; "tags" a whole vector
//
// The value is verified against its (checked) schema before it is read.
// Pure function, any thread; callable with any bytes at all.
#pragma once

#include <string_view>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane::json {

// `result` receives the part in its own type: a scalar Variant of the
// field's width and sign (enums as their underlying integer), "string",
// an array Variant for a vector or fixed array of scalars or strings, a
// "flatbuffers" Variant whose root is the selected table (the value's bytes
// behind a new root offset), "raw" bytes for a struct, and "empty" for a
// field that is absent and has no default.
//
// OV_INVALID_VALUE: the query is not of the language, or the value is not a
// valid buffer of the schema (or holds a union tag the schema lacks).
// OV_TYPE_MISMATCH: the type is no usable schema, or the part has no
// Variant form (a whole vector of tables, structs or unions).
// OV_INVALID_ADDRESS: a field the table lacks, an index out of range, or a
// step into something that has no fields.
OvResult queryFlatbuffers(const Variant& value, const Variant& type, std::string_view query, Variant& result);

}  // namespace orvane::json
