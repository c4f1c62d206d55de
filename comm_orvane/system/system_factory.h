// The factories of a system: they make clients and providers for the
// remote strings we understand, and null for any other.
//
//   "ipc://[?requestTimeout=<ms>]"  clients and providers of the broker on
//                                   the system's IPC socket
//   "tcp://..."                     not built yet: null for now
#pragma once

#include <string>

#include "middleware/orvane_factory.h"

namespace orvane::system {

class SystemFactory final : public IOrvaneFactory5 {
 public:
  explicit SystemFactory(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  SystemFactory(const SystemFactory&) = delete;
  SystemFactory& operator=(const SystemFactory&) = delete;
  ~SystemFactory() = default;

  IOrvaneClient* createClient(const std::string& remote) override;
  IOrvaneProvider* createProvider(const std::string& remote) override;

 private:
  const std::string socketPath_;
};

}  // namespace orvane::system
