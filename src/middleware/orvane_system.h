// One middleware system: its I/O threads and, when started with a broker,
// the embedded broker listening on <ipcPath>/broker.sock (or the per-user
// default directory when ipcPath is empty). All members are called from one
// thread at a time.
#pragma once

#include <memory>
#include <string>

#include "middleware/i_flatbuffer_json.h"
#include "middleware/i_pipelined_client.h"
#include "middleware/orvane_api.h"
#include "middleware/orvane_factory.h"
#include "middleware/ov_result.h"

namespace orvane {

class MemoryProvider;

class ORVANE_API OrvaneSystem {
 public:
  explicit OrvaneSystem(std::string ipcPath);
  // Destroying a running system stops it first.
  ~OrvaneSystem();
  OrvaneSystem(const OrvaneSystem&) = delete;
  OrvaneSystem& operator=(const OrvaneSystem&) = delete;

  // Starts the I/O and, if `startBroker`, the embedded broker. OV_OK when
  // it runs, and also when another live broker already holds the endpoint:
  // the system's clients then reach that one. Any other failure of the
  // broker (the directory cannot be made or written, the socket path is too
  // long, the socket cannot listen) returns the broker's code and leaves the
  // system as it was. Either failure is explained on stderr.
  OvResult start(bool startBroker);
  // Ends every connection and joins every thread, within a bounded time.
  // Returns true when the system has stopped.
  bool stop(bool force);

  IOrvaneFactory3* factory();
  IOrvaneFactory5* factory5();
  IPipelineFactory* pipelineFactory();
  IFlatbufferJson* jsonConverter();

  const std::string& ipcPath() const;

  class Impl;

 private:
  friend class MemoryProvider;  // attaches to the embedded broker directly
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
