#include "bridge/importer.h"

namespace orvane::bridge {

namespace {

// The broker waits a little longer than the request to the other site, so
// that the caller gets the bridge's code rather than the broker's timeout.
constexpr uint32_t kBrokerGraceMs = 2000;

}  // namespace

Importer::Importer(RequestTracker& tracker, OrvaneSystem& system, const BridgeOptions& options)
    : tracker_(tracker), system_(system), options_(options) {}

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
  for (const std::string& site : options_.imports) {
    auto node = std::make_unique<ImportedSite>(site, tracker_, options_.requestTimeoutMs);
    provider_->setNodeTimeout(node.get(), options_.requestTimeoutMs + kBrokerGraceMs);
    const OvResult registered = provider_->registerNode(node->pattern(), node.get());
    if (ovIsBad(registered)) {
      error = "the broker refuses " + node->pattern();
      return registered;
    }
    sites_.push_back(std::move(node));
  }
  return OV_OK;
}

void Importer::stop() {
  if (provider_) provider_->stop();
  provider_.reset();
  sites_.clear();
}

}  // namespace orvane::bridge
