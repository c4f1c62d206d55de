// Factories of a middleware system. They stay owned by the system; the
// objects they create are owned by the caller and must be deleted before the
// system is destroyed.
#pragma once

#include <string>

#include "middleware/i_orvane_client.h"
#include "middleware/i_orvane_provider.h"

namespace orvane {

class IOrvaneFactory3 {
 public:
  // Null for a remote string it does not understand ("ipc://" and
  // "tcp://[user:password@]host:port[?options]" are understood).
  virtual IOrvaneClient* createClient(const std::string& remote) = 0;

 protected:
  ~IOrvaneFactory3() = default;
};

class IOrvaneFactory5 : public IOrvaneFactory3 {
 public:
  virtual IOrvaneProvider* createProvider(const std::string& remote) = 0;

 protected:
  ~IOrvaneFactory5() = default;
};

}  // namespace orvane
