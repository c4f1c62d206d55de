// The importing end of subscriptions across sites, for one imported site.
// The local broker samples the imported nodes its subscribers watch; those
// samples are the interest: their addresses go into a lease at the other
// site, whose changes come back in numbered batches and are kept here, so
// that later samples are answered from them and nothing is sampled across
// the link. A lost batch is healed by a fresh read of every leased node;
// addresses no longer sampled leave the lease, and a lease left without
// addresses is ended.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "bridge/lease_messages.h"
#include "bridge/nats_handles.h"
#include "bridge/nats_link.h"
#include "bridge/request_tracker.h"
#include "middleware/i_provider_node.h"

namespace orvane::bridge {

struct LeaseSettings {
  std::string ownSite;  // names the leases, for the other site's log
  uint32_t leaseMs = 10000;
  uint32_t samplingMs = 100;
  uint32_t timeoutMs = 5000;
};

class SiteLeases {
 public:
  SiteLeases(std::string site, RequestTracker& tracker, NatsLink& link, LeaseSettings settings);
  ~SiteLeases();
  SiteLeases(const SiteLeases&) = delete;
  SiteLeases& operator=(const SiteLeases&) = delete;

  // `wake` asks the keeper to call keep() soon (a new address is wanted).
  OvResult start(std::function<void()> wake, std::string& error);
  void stop();

  // A sample of the remote `address`: true when answered from the lease's
  // values; false when it must be read across the link (it is then wanted).
  bool answerSample(const std::string& address, const ResponseCallback& callback);
  // Opens, renews, changes or ends the lease, as the samples want.
  void keep();

 private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    Variant value;
    OvResult code = OV_OK;
    bool live = false;  // holds the lease's latest value
    Clock::time_point sampled;
  };

  static void onChange(natsConnection*, natsSubscription*, natsMsg* message, void* self);
  void apply(const ChangeBatch& batch);
  void heal();
  void forgetValues();  // under mutex_

  const std::string site_;
  RequestTracker& tracker_;
  NatsLink& link_;
  const LeaseSettings settings_;
  std::string leaseId_;
  std::string changeSubject_;
  std::function<void()> wake_;
  NatsSubscriptionHandle changes_;

  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
  std::string renewSubject_;  // empty: open through the queue group
  uint64_t lastSequence_ = 0;
  bool leased_ = false;   // a lease is (or is being) held
  bool changed_ = false;  // addresses came or went since the last keep()
};

}  // namespace orvane::bridge
