/*
 * Brings the imported sites into the local broker through one provider and keeps their leases
 * renewed from a single thread. For each site the leases start first, then the node that refers to
 * them is registered, and the keeper thread starts once all sites are in place. Lease callbacks
 * only set a flag and wake the keeper, which does the renewing itself.
 */
#include "bridge/importer.h"

#include <algorithm>

namespace orvane::bridge {

namespace {

// The broker waits a little longer than the request to the other site, so
// that the caller gets the bridge's code rather than the broker's timeout.
constexpr uint32_t kBrokerGraceMs = 2000;

}  // namespace

Importer::Importer(RequestTracker& tracker, NatsLink& link, OrvaneSystem& system, const BridgeOptions& options)
    : tracker_(tracker), link_(link), system_(system), options_(options) {}

Importer::~Importer() { stop(); }

OvResult Importer::start(std::string& error) {
  if (options_.imports.empty()) return OV_OK;
  provider_.reset(system_.factory5()->createProvider("ipc://"));
  if (!provider_) {
    error = "cannot make a provider of the local broker";
    return OV_FAILED;
  }
  if (const OvResult started = provider_->start(); ovIsBad(started)) {
    error = "the provider of the imported sites does not start";
    return started;
  }
  const LeaseSettings settings{options_.site, options_.leaseMs, options_.samplingMs, options_.requestTimeoutMs};
  for (const std::string& site : options_.imports) {
    auto leases = std::make_unique<SiteLeases>(site, tracker_, link_, settings);
    const OvResult started = leases->start(
        [this] {
          {
            std::lock_guard<std::mutex> lock(keeperMutex_);
            keeperCalled_ = true;
          }
          keeperWake_.notify_one();
        },
        error);
    if (ovIsBad(started)) return started;
    auto node = std::make_unique<ImportedSite>(site, tracker_, options_.requestTimeoutMs, *leases);
    // Moving the pointer leaves the SiteLeases object where it is, so the node's reference to it
    // stays valid.
    leases_.push_back(std::move(leases));
    provider_->setNodeTimeout(node.get(), options_.requestTimeoutMs + kBrokerGraceMs);
    OvResult registered = provider_->registerNode(node->pattern(), node.get());
    // A good code from registerNode is not enough: a pattern found in the provider's rejected list
    // counts as already taken.
    Variant rejected;
    if (ovIsGood(registered) && ovIsGood(provider_->getRejectedNodePaths(rejected))) {
      for (uint64_t i = 0; i < rejected.stringCount(); ++i)
        if (node->pattern() == rejected.stringTable()[i]) registered = OV_ALREADY_EXISTS;
    }
    if (ovIsBad(registered)) {
      error = "the broker refuses " + node->pattern() + " (" + ovResultName(registered) + ")";
      return registered;
    }
    sites_.push_back(std::move(node));
  }
  keeper_ = std::thread([this] { keepLeases(); });
  return OV_OK;
}

// Renews every lease three times per lease period, and at once (after a
// short gathering of the samples of one tick) when a new address is wanted.
void Importer::keepLeases() {
  // A lease of 3000 ms is renewed every 1000 ms; one of 9000 ms every 2000 ms, because of the cap.
  const auto period = std::chrono::milliseconds(std::min<uint32_t>(options_.leaseMs / 3, 2000));
  std::unique_lock<std::mutex> lock(keeperMutex_);
  while (!keeperStop_) {
    keeperWake_.wait_for(lock, period, [this] { return keeperStop_ || keeperCalled_; });
    if (keeperStop_) break;
    if (keeperCalled_) keeperWake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return keeperStop_; });
    // Reset before the round, so that a call arriving during keep() starts another one. The lock
    // is released because the lease callback takes the same mutex.
    keeperCalled_ = false;
    lock.unlock();
    for (auto& leases : leases_) leases->keep();
    lock.lock();
  }
}

// Can be called twice or after a failed start, as each step copes with what was never made. The
// order matters: the keeper uses the leases, the provider holds plain pointers to the nodes, and
// the nodes refer to the leases.
void Importer::stop() {
  {
    std::lock_guard<std::mutex> lock(keeperMutex_);
    keeperStop_ = true;
  }
  keeperWake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  if (provider_) provider_->stop();
  provider_.reset();
  sites_.clear();
  for (auto& leases : leases_) leases->stop();
  leases_.clear();
}

}  // namespace orvane::bridge
