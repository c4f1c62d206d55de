// Import: one provider of the local broker serving each imported site under
// "sites/<site>/**", so that every client of this broker reaches another
// site's node by its address. One keeper thread looks after the leases of
// the sites' subscriptions.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_options.h"
#include "bridge/imported_site.h"
#include "bridge/request_tracker.h"
#include "middleware/i_orvane_provider.h"
#include "middleware/orvane_system.h"

namespace orvane::bridge {

class Importer {
 public:
  Importer(RequestTracker& tracker, NatsLink& link, OrvaneSystem& system, const BridgeOptions& options);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  OvResult start(std::string& error);
  void stop();

 private:
  void keepLeases();

  RequestTracker& tracker_;
  NatsLink& link_;
  OrvaneSystem& system_;
  const BridgeOptions& options_;
  std::vector<std::unique_ptr<SiteLeases>> leases_;
  std::vector<std::unique_ptr<ImportedSite>> sites_;
  std::mutex keeperMutex_;
  std::condition_variable keeperWake_;
  bool keeperStop_ = false;
  bool keeperCalled_ = false;
  std::thread keeper_;
  std::unique_ptr<IOrvaneProvider> provider_;
};

}  // namespace orvane::bridge
