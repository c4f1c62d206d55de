#include "bridge/exporter.h"

#include <algorithm>

#include "protocol/body_writer.h"

namespace orvane::bridge {

namespace {

// Requests queued beyond the ones in service, per worker.
constexpr size_t kQueuedPerWorker = 64;

const uint8_t* messageBytes(natsMsg* message) { return reinterpret_cast<const uint8_t*>(natsMsg_GetData(message)); }
size_t messageSize(natsMsg* message) { return static_cast<size_t>(natsMsg_GetDataLength(message)); }

// The local request timeout: short enough that the other site still
// waits for the answer when a node here does not answer in time.
uint32_t localTimeoutMs(uint32_t siteTimeoutMs) {
  return std::max<uint32_t>(siteTimeoutMs * 3 / 4, siteTimeoutMs > 1000 ? siteTimeoutMs - 1000 : 10);
}

OvResult callNode(IOrvaneClient& client, NodeOperation op, const std::string& address, Variant& data) {
  switch (op) {
    case NodeOperation::Read:
      return client.readSync(address, data, "");
    case NodeOperation::Write:
      return client.writeSync(address, data, "");
    case NodeOperation::Create:
      return client.createSync(address, data, "");
    case NodeOperation::Remove:
      data.clear();
      return client.removeSync(address, "");
    case NodeOperation::Browse:
      return client.browseSync(address, data, "");
    case NodeOperation::Metadata:
      return client.readMetadataSync(address, data, "");
  }
  return OV_UNSUPPORTED;
}

OvResult callBulk(IOrvaneClient& client, NodeOperation op, const std::vector<BulkRequest>& requests,
                  std::vector<BulkResult>& results) {
  switch (op) {
    case NodeOperation::Read:
      return client.bulkReadSync(requests, results, "");
    case NodeOperation::Write:
      return client.bulkWriteSync(requests, results, "");
    case NodeOperation::Create:
      return client.bulkCreateSync(requests, results, "");
    case NodeOperation::Remove:
      return client.bulkRemoveSync(requests, results, "");
    case NodeOperation::Browse:
      return client.bulkBrowseSync(requests, results, "");
    case NodeOperation::Metadata:
      return client.bulkReadMetadataSync(requests, results, "");
  }
  return OV_UNSUPPORTED;
}

// Keeps the results that fit in max_payload, in order; the requester asks
// again for the rest. A first entry too large alone is refused by itself.
void fitBulkReply(std::vector<BulkResult>& results, const NatsLimits& limits) {
  constexpr size_t kReplyHeader = 4 + 4 + 4;
  constexpr size_t kEntryHeader = 4 + 8 + 4 + protocol::kValueHeaderSize;
  size_t size = kReplyHeader;
  for (size_t i = 0; i < results.size(); ++i) {
    const size_t entry = kEntryHeader + results[i].address.size() + protocol::valueBytes(results[i].value).size;
    if (limits.payloadFits(size + entry)) {
      size += entry;
      continue;
    }
    if (i > 0) return results.resize(i);
    results[0].value.clear();
    results[0].result = OV_LIMIT_MAX;
    size += kEntryHeader + results[0].address.size();
  }
}

}  // namespace

void encodeRefusal(bool bulk, OvResult code, Bytes& out) {
  if (bulk) return encodeBulkReply(code, {}, out);
  encodeNodeReply(code, nullptr, out);
}

Exporter::Exporter(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options)
    : link_(link),
      system_(system),
      options_(options),
      filter_(options.exports),
      queue_(options.workers * kQueuedPerWorker) {}

Exporter::~Exporter() { stop(); }

OvResult Exporter::start(std::string& error) {
  const std::string remote = "ipc://?requestTimeout=" + std::to_string(localTimeoutMs(options_.requestTimeoutMs));
  for (uint32_t i = 0; i < options_.workers; ++i) {
    std::unique_ptr<IOrvaneClient> client(system_.factory()->createClient(remote));
    if (!client) {
      error = "cannot make a client of the local broker";
      return OV_FAILED;
    }
    clients_.push_back(std::move(client));
  }
  for (auto& client : clients_) workers_.emplace_back([this, &client] { work(*client); });

  natsSubscription* subscription = nullptr;
  const std::string subject = siteWildcard(options_.site);
  const std::string group = "ovb." + options_.site;
  const natsStatus status = natsConnection_QueueSubscribe(&subscription, link_.connection(), subject.c_str(),
                                                          group.c_str(), &Exporter::onMessage, this);
  if (status != NATS_OK) {
    error = "cannot subscribe to " + subject + ": " + natsError(status);
    return OV_COMMUNICATION_ERROR;
  }
  subscription_.reset(subscription);
  // No limit of the client's own: the queue above bounds what waits.
  natsSubscription_SetPendingLimits(subscription, -1, -1);
  return OV_OK;
}

OvResult Exporter::alsoServe(const std::string& subject, std::string& error) {
  natsSubscription* subscription = nullptr;
  const natsStatus status =
      natsConnection_Subscribe(&subscription, link_.connection(), subject.c_str(), &Exporter::onMessage, this);
  if (status != NATS_OK) {
    error = "cannot subscribe to " + subject + ": " + natsError(status);
    return OV_COMMUNICATION_ERROR;
  }
  ownSubscriptions_.emplace_back(subscription);
  return OV_OK;
}

void Exporter::stop() {
  for (auto& own : ownSubscriptions_) natsSubscription_Unsubscribe(own.get());
  if (subscription_) natsSubscription_Unsubscribe(subscription_.get());
  queue_.close();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  subscription_.reset();
  ownSubscriptions_.clear();
  clients_.clear();
}

void Exporter::onMessage(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
  NatsMsgHandle owned(message);
  auto* exporter = static_cast<Exporter*>(self);
  if (natsMsg_GetReply(message) == nullptr) return;  // nobody to answer
  // A refused push leaves the message with `owned`.
  if (exporter->queue_.push(std::move(owned))) return;
  Bytes body;
  const auto subject = parseSubject(exporter->options_.site, natsMsg_GetSubject(message));
  encodeRefusal(subject && subject->kind == ParsedSubject::Kind::Bulk, OV_TOO_MANY_OPERATIONS, body);
  exporter->reply(message, body);
}

void Exporter::work(IOrvaneClient& client) {
  Bytes body;
  while (auto job = queue_.pop()) serve(client, job->get(), body);
}

void Exporter::serve(IOrvaneClient& client, natsMsg* request, Bytes& body) {
  const std::string_view text = natsMsg_GetSubject(request);
  if (text.rfind(kOwnSubjectPrefix, 0) == 0 && serviceHandler_) return serviceHandler_("own", request, client);
  const auto subject = parseSubject(options_.site, text);
  if (!subject) {
    encodeNodeReply(OV_INVALID_ADDRESS, nullptr, body);
    return reply(request, body);
  }
  switch (subject->kind) {
    case ParsedSubject::Kind::Node:
      return serveNode(client, *subject, request, body);
    case ParsedSubject::Kind::Bulk:
      return serveBulk(client, subject->op, request, body);
    case ParsedSubject::Kind::Service:
      if (serviceHandler_) return serviceHandler_(subject->service, request, client);
      encodeNodeReply(OV_UNSUPPORTED, nullptr, body);
      return reply(request, body);
  }
}

void Exporter::serveNode(IOrvaneClient& client, const ParsedSubject& subject, natsMsg* request, Bytes& body) {
  Variant data;
  OvResult code = decodeNodeRequest(messageBytes(request), messageSize(request), data);
  if (ovIsGood(code))
    code = filter_.allows(subject.address) ? callNode(client, subject.op, subject.address, data) : OV_PERMISSION_DENIED;
  encodeNodeReply(code, &data, body);
  reply(request, body);
}

void Exporter::serveBulk(IOrvaneClient& client, NodeOperation op, natsMsg* request, Bytes& body) {
  std::vector<BulkRequest> requests;
  std::vector<BulkResult> results;
  OvResult code = decodeBulkRequest(messageBytes(request), messageSize(request), requests);
  if (ovIsGood(code)) {
    // Entries this site does not export are answered here; the rest go in
    // one bulk call.
    std::vector<BulkRequest> allowed;
    std::vector<size_t> allowedIndex;
    results.resize(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      results[i].address = requests[i].address;
      if (filter_.allows(requests[i].address)) {
        allowedIndex.push_back(i);
        allowed.push_back(std::move(requests[i]));
      } else {
        results[i].result = OV_PERMISSION_DENIED;
      }
    }
    std::vector<BulkResult> served;
    if (!allowed.empty()) code = callBulk(client, op, allowed, served);
    for (size_t j = 0; j < allowedIndex.size(); ++j) {
      BulkResult& result = results[allowedIndex[j]];
      if (j < served.size()) {
        result = std::move(served[j]);
      } else {
        result.result = ovIsBad(code) ? code : OV_FAILED;
      }
    }
  }
  fitBulkReply(results, link_.limits());
  encodeBulkReply(code, results, body);
  reply(request, body, true);
}

void Exporter::reply(natsMsg* request, Bytes& body, bool bulk) {
  const char* replySubject = natsMsg_GetReply(request);
  if (replySubject == nullptr) return;
  if (!link_.limits().payloadFits(body.size())) encodeRefusal(bulk, OV_LIMIT_MAX, body);
  // A reply that cannot go leaves the requester to its timeout.
  link_.publish(replySubject, "", body.data(), body.size());
}

}  // namespace orvane::bridge
