// The exporting end of subscriptions across sites: a lease runs one local
// subscription of the addresses the importer asked for, sends its changes
// in numbered batches to the importer's change subject, and ends when it
// is not renewed in time. A lease is opened through the site's queue group
// and then renewed at the bridge that holds it, on a subject of its own;
// when that bridge is gone, the importer opens it again elsewhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/bridge_options.h"
#include "bridge/export_filter.h"
#include "bridge/lease_messages.h"
#include "bridge/nats_link.h"
#include "middleware/i_orvane_client.h"
#include "middleware/orvane_system.h"

namespace orvane::bridge {

class Exporter;

class LeaseExporter {
 public:
  LeaseExporter(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options);
  ~LeaseExporter();
  LeaseExporter(const LeaseExporter&) = delete;
  LeaseExporter& operator=(const LeaseExporter&) = delete;

  // The subject that renews the leases held here, at this bridge alone.
  const std::string& ownSubject() const { return ownSubject_; }
  void start();
  void stop();
  // A "sub.lease" request or a renewal on ownSubject(): opens, changes, renews or ends a lease.
  void serve(natsMsg* request, Exporter& exporter);

 private:
  using Clock = std::chrono::steady_clock;
  struct Lease;

  OvResult apply(const LeaseRequest& request);
  void expireLoop();

  NatsLink& link_;
  OrvaneSystem& system_;
  const BridgeOptions& options_;
  ExportFilter filter_;
  std::string ownSubject_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Lease>> leases_;
  bool stopping_ = false;
  std::thread expiry_;
};

}  // namespace orvane::bridge
