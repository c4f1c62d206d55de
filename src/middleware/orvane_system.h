// One middleware system: its I/O threads and, when started with a broker,
// the embedded broker listening on <ipcPath>/broker.sock (or the per-user
// default directory when ipcPath is empty). All members are called from one
// thread at a time.
#pragma once

#include <memory>
#include <string>

#include "middleware/i_flatbuffer_json.h"
#include "middleware/orvane_api.h"
#include "middleware/orvane_factory.h"

namespace orvane {

class MemoryProvider;

class ORVANE_API OrvaneSystem {
 public:
  explicit OrvaneSystem(std::string ipcPath);
  // Destroying a running system stops it first.
  ~OrvaneSystem();
  OrvaneSystem(const OrvaneSystem&) = delete;
  OrvaneSystem& operator=(const OrvaneSystem&) = delete;

  // Starts the I/O and, if `startBroker`, the embedded broker. A broker that
  // cannot listen (endpoint held by a live broker, path too long) is
  // reported on stderr and leaves the system running without one.
  void start(bool startBroker);
  // Ends every connection and joins every thread, within a bounded time.
  // Returns true when the system has stopped.
  bool stop(bool force);

  IOrvaneFactory3* factory();
  IOrvaneFactory5* factory5();
  IFlatbufferJson* jsonConverter();

  const std::string& ipcPath() const;

  class Impl;

 private:
  friend class MemoryProvider;  // attaches to the embedded broker directly
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
