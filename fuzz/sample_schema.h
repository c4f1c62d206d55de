// The sample drive schema and value that the build makes with flatc, for the
// targets that fuzz typed conversions against a well-formed schema.
#pragma once

#include "variant/variant.h"

namespace orvane::fuzz {

// The schema as a "flatbuffers" Variant, read once; aborts when the build's
// sample is missing, since every input would then test nothing.
const Variant& sampleSchema();
const Variant& sampleValue();

// `bytes` as a "flatbuffers" Variant (empty: "unknown").
Variant flatbuffersOf(const uint8_t* bytes, size_t size);

}  // namespace orvane::fuzz
