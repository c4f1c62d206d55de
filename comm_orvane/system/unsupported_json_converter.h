// The system's JSON converter until JSON conversion is built (it comes with
// its own issue, on FlatBuffers reflection): every operation answers
// OV_UNSUPPORTED, so callers fail cleanly instead of converting wrongly.
#pragma once

#include "middleware/i_flatbuffer_json.h"

namespace orvane::system {

class UnsupportedJsonConverter final : public IFlatbufferJson {
 public:
  OvResult generateJson(const Variant&, const Variant&, std::string&, int32_t) override { return OV_UNSUPPORTED; }
  OvResult generateJson(const Variant&, std::string&, int32_t) override { return OV_UNSUPPORTED; }
  OvResult compileSchema(const std::string&, Variant&, std::string&) override { return OV_UNSUPPORTED; }
  OvResult parseJson(const std::string&, const Variant&, Variant&, std::string&) override { return OV_UNSUPPORTED; }
  OvResult parseJson(const std::string&, Variant&, std::string&) override { return OV_UNSUPPORTED; }
};

}  // namespace orvane::system
