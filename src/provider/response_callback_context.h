// One forwarded node request: what the JavaScript side needs to answer it.
#pragma once

#include <memory>
#include <string>

#include "middleware/i_provider_node.h"
#include "variant/variant.h"

struct ResponseCallbackContext {
  orvane::ResponseCallback response;
  std::string address;
  // Request data for create, read and write ("unknown" when the middleware
  // passed none); null for remove, browse and metadata.
  std::unique_ptr<orvane::Variant> data;
};
