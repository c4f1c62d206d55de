// An owned file descriptor, closed once: the middleware's own type, which
// is header-only, so the raw benchmarks still run no Orvane code.
#pragma once

#include "transport/owned_fd.h"

namespace bench {

using Fd = orvane::transport::OwnedFd;

}  // namespace bench
