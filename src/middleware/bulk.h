// Records of the bulk operations: one request and one result per node.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

struct BulkRequest {
  std::string address;
  Variant value;  // argument or value to write; "unknown" when the operation takes none
};

struct BulkResult {
  std::string address;
  Variant value;
  OvResult result = OV_OK;
  uint64_t timestamp = 0;  // 100 ns ticks since 1601-01-01 UTC
};

}  // namespace orvane
