// The nodes of another site, served in this broker under "sites/<site>/**":
// each request goes to that site's exporters as one NATS request. The
// entries of one batch that the broker hands this provider (a bulk call's)
// travel as one bulk message per operation.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/request_tracker.h"
#include "bridge/site_leases.h"
#include "bridge/subject_mapping.h"
#include "middleware/i_provider_node.h"

namespace orvane::bridge {

class ImportedSite : public IProviderNode {
 public:
  // `leases` answers the samples of subscribed nodes.
  ImportedSite(std::string site, RequestTracker& tracker, uint32_t timeoutMs, SiteLeases& leases);

  const std::string& site() const { return site_; }
  // "sites/<site>/**"
  std::string pattern() const { return prefix_ + "/**"; }

  void onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onRemove(const std::string& address, const ResponseCallback& callback) override;
  void onBrowse(const std::string& address, const ResponseCallback& callback) override;
  void onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onMetadata(const std::string& address, const ResponseCallback& callback) override;

 private:
  struct Entry {
    BulkRequest request;
    ResponseCallback callback;
  };
  static constexpr size_t kOperations = 6;

  void forward(NodeOperation op, const std::string& address, const Variant* data, const ResponseCallback& callback);
  void sendOne(NodeOperation op, Entry entry);
  void sendBatch(NodeOperation op, std::vector<Entry> entries);
  // One entry alone, several as a batch.
  void sendRest(NodeOperation op, std::vector<Entry> entries);
  void flushBatches();
  // The remote address of a local one under prefix_.
  bool remoteAddress(const std::string& address, std::string& remote) const;

  const std::string site_;
  const std::string prefix_;
  RequestTracker& tracker_;
  const uint32_t timeoutMs_;
  SiteLeases& leases_;
  // Middleware thread only: the entries of the batch being handed out.
  std::array<std::vector<Entry>, kOperations> batches_;
};

}  // namespace orvane::bridge
