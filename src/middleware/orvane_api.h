// Visibility of the middleware's public symbols. The library is built with
// hidden visibility; only what carries ORVANE_API is exported.
#pragma once

#if defined(ORVANE_BUILDING_LIBRARY)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif
