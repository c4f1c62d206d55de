// Export: answers other sites' requests for this site's nodes. All bridges
// of a site subscribe in one queue group, so each request reaches one of
// them and a second bridge takes over when one dies. Node and bulk requests
// go to the local broker from the subscription's own thread, many in
// flight on one pipelined connection, and are answered from its reading
// thread (both watch for the next before they sleep: watch_window.h); the
// site's other services (subscriptions) run on a pool of workers, each with
// its own client. A request that finds too many in flight is answered
// OV_TOO_MANY_OPERATIONS at once rather than left to time out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_options.h"
#include "bridge/export_filter.h"
#include "bridge/job_queue.h"
#include "bridge/local_calls.h"
#include "bridge/message_codec.h"
#include "bridge/nats_handles.h"
#include "bridge/nats_link.h"
#include "bridge/subject_mapping.h"
#include "bridge/subscription_pump.h"
#include "middleware/i_orvane_client.h"
#include "middleware/orvane_system.h"

namespace orvane::bridge {

// A request for one of the site's other services ("sub.open", …) and a way
// to answer it.
using ServiceHandler = std::function<void(const std::string& service, natsMsg* request, IOrvaneClient& client)>;

// A whole request refused with `code`, as a node or a bulk reply.
void encodeRefusal(bool bulk, OvResult code, Bytes& out);

class Exporter {
 public:
  Exporter(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options);
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  void setServiceHandler(ServiceHandler handler) { serviceHandler_ = std::move(handler); }
  OvResult start(std::string& error);
  // Serves `subject` too, at this bridge alone (outside the queue group).
  OvResult alsoServe(const std::string& subject, std::string& error);
  void stop();

  // Sends `body` to the request's reply subject, or OV_LIMIT_MAX in its
  // place when it exceeds the server's max_payload.
  void reply(natsMsg* request, Bytes& body, bool bulk = false);
  void reply(const std::string& replySubject, Bytes& body, bool bulk);

 private:
  static void onMessage(natsConnection*, natsSubscription*, natsMsg* message, void* self);
  void work(IOrvaneClient& client);
  // The pump's or a delivery thread: a node or bulk request, or one for
  // the workers.
  void dispatch(NatsMsgHandle message);
  void serveService(IOrvaneClient& client, natsMsg* request, Bytes& body);
  void serveNode(const ParsedSubject& subject, natsMsg* request);
  void serveBulk(NodeOperation op, natsMsg* request);

  NatsLink& link_;
  OrvaneSystem& system_;
  const BridgeOptions& options_;
  ExportFilter filter_;
  ServiceHandler serviceHandler_;
  JobQueue<NatsMsgHandle> queue_;
  LocalCalls localCalls_;
  NatsSubscriptionHandle subscription_;
  SubscriptionPump pump_;
  std::vector<NatsSubscriptionHandle> ownSubscriptions_;
  std::vector<std::unique_ptr<IOrvaneClient>> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace orvane::bridge
