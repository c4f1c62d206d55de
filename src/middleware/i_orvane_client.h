// A client connection to one remote. Every *Sync call runs on the calling
// thread and returns when the answer is complete or its request timeout has
// passed; one call at a time per client (the calls are serialised). The
// trailing `options` string of the node operations is reserved for per-call
// options; the empty string means the defaults.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "middleware/bulk.h"
#include "middleware/notify.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

// Numbers of the settings that setTimeout changes.
enum class TimeoutSetting : int32_t {
  Idle = 0,       // ms without traffic after which the connection counts as lost
  Ping = 1,       // ms between heartbeats
  Reconnect = 2,  // ms before the first reconnect attempt (doubles up to a limit)
  ZmqHWMSnd = 3,  // send queue limit, in messages
  ZmqHWMRcv = 4,  // receive queue limit, in messages
};

class IOrvaneClient {
 public:
  virtual ~IOrvaneClient() = default;

  virtual OvResult pingSync() = 0;
  virtual OvResult createSync(const std::string& address, Variant& data, const std::string& options) = 0;
  virtual OvResult removeSync(const std::string& address, const std::string& options) = 0;
  virtual OvResult browseSync(const std::string& address, Variant& data, const std::string& options) = 0;
  virtual OvResult readSync(const std::string& address, Variant& data, const std::string& options) = 0;
  virtual OvResult writeSync(const std::string& address, Variant& data, const std::string& options) = 0;
  virtual OvResult readMetadataSync(const std::string& address, Variant& data, const std::string& options) = 0;

  virtual OvResult setTimeout(TimeoutSetting setting, uint32_t value) = 0;
  virtual bool isConnected() = 0;
  virtual OvResult getConnectionStatus() = 0;
  virtual std::string getAuthToken() = 0;

  // The subscription is named by the `id` of its properties table. The
  // callback is called on middleware threads until unsubscribeAllSync(id)
  // has returned; it must not call back into this client.
  virtual OvResult createSubscriptionSync(const Variant& properties, NotifyCallback callback,
                                          const std::string& options) = 0;
  virtual OvResult subscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) = 0;
  virtual OvResult subscribeSync(const std::string& id, const std::string& address) = 0;
  virtual OvResult unsubscribeAllSync(const std::string& id) = 0;
  virtual OvResult unsubscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) = 0;
  virtual OvResult unsubscribeSync(const std::string& id, const std::string& address) = 0;
  // Replaces the subscribed addresses of `id` with exactly these.
  virtual OvResult modifySubscriptionSync(const std::string& id, const std::vector<std::string>& addresses) = 0;

  // One BulkResult per request, in request order, each with its own code.
  virtual OvResult bulkReadSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                const std::string& options) = 0;
  virtual OvResult bulkWriteSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                 const std::string& options) = 0;
  virtual OvResult bulkCreateSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                  const std::string& options) = 0;
  virtual OvResult bulkRemoveSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                  const std::string& options) = 0;
  virtual OvResult bulkBrowseSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                  const std::string& options) = 0;
  virtual OvResult bulkReadMetadataSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                        const std::string& options) = 0;
};

}  // namespace orvane
