// The thirty Variant types, one row each, in value order. The enum, the type
// names and the type addresses are generated from this one table, so a type
// cannot be added to one of them and missed in another. Values, names and
// addresses are on the wire and in scripts: never renumber or rename a row.
//
// Columns: enumerator, value, name, value in an owned buffer, element size,
// address constant (type_address::k...), primary type address. "flatbuffers"
// has no fixed address: its node type is the schema of its buffer.
#pragma once

// clang-format off
#define ORVANE_VARIANT_TYPES(X)                                                                  \
  X(Unknown,     0,  "unknown",     false, 1, Unknown,          "types/orvane/unknown")           \
  X(Bool8,       1,  "bool8",       false, 1, Bool8,            "types/orvane/bool8")             \
  X(Int8,        2,  "int8",        false, 1, Int8,             "types/orvane/int8")              \
  X(UInt8,       3,  "uint8",       false, 1, UInt8,            "types/orvane/uint8")             \
  X(Int16,       4,  "int16",       false, 2, Int16,            "types/orvane/int16")             \
  X(UInt16,      5,  "uint16",      false, 2, UInt16,           "types/orvane/uint16")            \
  X(Int32,       6,  "int32",       false, 4, Int32,            "types/orvane/int32")             \
  X(UInt32,      7,  "uint32",      false, 4, UInt32,           "types/orvane/uint32")            \
  X(Int64,       8,  "int64",       false, 8, Int64,            "types/orvane/int64")             \
  X(UInt64,      9,  "uint64",      false, 8, UInt64,           "types/orvane/uint64")            \
  X(Float,       10, "float",       false, 4, Float32,          "types/orvane/float32")           \
  X(Double,      11, "double",      false, 8, Float64,          "types/orvane/float64")           \
  X(String,      12, "string",      true,  1, String,           "types/orvane/string")            \
  X(ArBool8,     13, "arbool8",     true,  1, ArrayOfBool8,     "types/orvane/array-of-bool8")    \
  X(ArInt8,      14, "arint8",      true,  1, ArrayOfInt8,      "types/orvane/array-of-int8")     \
  X(ArUInt8,     15, "aruint8",     true,  1, ArrayOfUInt8,     "types/orvane/array-of-uint8")    \
  X(ArInt16,     16, "arint16",     true,  2, ArrayOfInt16,     "types/orvane/array-of-int16")    \
  X(ArUInt16,    17, "aruint16",    true,  2, ArrayOfUInt16,    "types/orvane/array-of-uint16")   \
  X(ArInt32,     18, "arint32",     true,  4, ArrayOfInt32,     "types/orvane/array-of-int32")    \
  X(ArUInt32,    19, "aruint32",    true,  4, ArrayOfUInt32,    "types/orvane/array-of-uint32")   \
  X(ArInt64,     20, "arint64",     true,  8, ArrayOfInt64,     "types/orvane/array-of-int64")    \
  X(ArUInt64,    21, "aruint64",    true,  8, ArrayOfUInt64,    "types/orvane/array-of-uint64")   \
  X(ArFloat,     22, "arfloat",     true,  4, ArrayOfFloat32,   "types/orvane/array-of-float32")  \
  X(ArDouble,    23, "ardouble",    true,  8, ArrayOfFloat64,   "types/orvane/array-of-float64")  \
  X(ArString,    24, "arstring",    true,  1, ArrayOfString,    "types/orvane/array-of-string")   \
  X(Raw,         25, "raw",         true,  1, Raw,              "types/orvane/raw")               \
  X(Flatbuffers, 26, "flatbuffers", true,  1, Flatbuffers,      nullptr)                          \
  X(Timestamp,   27, "timestamp",   false, 8, Timestamp,        "types/orvane/timestamp")         \
  X(ArTimestamp, 28, "artimestamp", true,  8, ArrayOfTimestamp, "types/orvane/array-of-timestamp") \
  X(Empty,       29, "empty",       false, 0, Empty,            "types/orvane/empty")
// clang-format on
