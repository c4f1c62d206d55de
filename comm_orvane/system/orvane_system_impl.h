// What an OrvaneSystem holds. Inside the library only: the built-in memory
// provider looks here for the embedded broker, to attach to it directly.
#pragma once

#include <memory>
#include <string>

#include "broker/broker.h"
#include "json/flatbuffer_json.h"
#include "middleware/orvane_system.h"
#include "system/system_factory.h"
#include "transport/ipc_endpoint.h"

namespace orvane {

class OrvaneSystem::Impl {
 public:
  explicit Impl(std::string path)
      : ipcPath(std::move(path)), endpoint(transport::ipcEndpointFor(ipcPath)), factory(endpoint.socketPath) {}

  const std::string ipcPath;
  const transport::IpcEndpoint endpoint;
  system::SystemFactory factory;
  json::FlatbufferJson json;
  std::unique_ptr<broker::Broker> broker;
};

}  // namespace orvane
