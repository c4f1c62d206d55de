// Mirrors the nodes of the --mirror patterns into the site's key-value
// bucket, so that a centre can follow the site's last values while the
// site is offline. Every interval one bulk read of the mirrored nodes,
// and a put for each value that changed; the subtrees are browsed again
// every so often for nodes that came or went.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_options.h"
#include "bridge/nats_handles.h"
#include "bridge/nats_link.h"
#include "middleware/i_orvane_client.h"
#include "middleware/orvane_system.h"

namespace orvane::bridge {

class ValueMirror {
 public:
  ValueMirror(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options);
  ~ValueMirror();
  ValueMirror(const ValueMirror&) = delete;
  ValueMirror& operator=(const ValueMirror&) = delete;

  // Nothing to do without --mirror; the bucket is made when first needed.
  OvResult start(std::string& error);
  void stop();

 private:
  void run();
  bool openBucket();
  void findNodes();
  void browseBelow(const std::string& address, int depth);
  void mirrorOnce();

  NatsLink& link_;
  OrvaneSystem& system_;
  const BridgeOptions& options_;
  std::unique_ptr<IOrvaneClient> client_;
  JetStreamHandle jetStream_;
  KeyValueHandle bucket_;
  std::vector<std::string> nodes_;
  std::map<std::string, std::vector<uint8_t>> lastPut_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::bridge
