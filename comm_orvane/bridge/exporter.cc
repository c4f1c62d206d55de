#include "bridge/exporter.h"

#include <algorithm>
#include <memory>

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
      queue_(options.workers * kQueuedPerWorker),
      localCalls_(system, options.workers * (kQueuedPerWorker + 1), localTimeoutMs(options.requestTimeoutMs)) {}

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
  if (ovIsBad(localCalls_.start(error))) return OV_FAILED;

  natsSubscription* subscription = nullptr;
  const std::string subject = siteWildcard(options_.site);
  const std::string group = "ovb." + options_.site;
  const natsStatus status =
      natsConnection_QueueSubscribeSync(&subscription, link_.connection(), subject.c_str(), group.c_str());
  if (status != NATS_OK) {
    error = "cannot subscribe to " + subject + ": " + natsError(status);
    return OV_COMMUNICATION_ERROR;
  }
  subscription_.reset(subscription);
  // No limit of the client's own: what is in flight is bounded here.
  natsSubscription_SetPendingLimits(subscription, -1, -1);
  pump_.start(subscription, [this](NatsMsgHandle message) {
    if (natsMsg_GetReply(message.get()) != nullptr) dispatch(std::move(message));  // else nobody to answer
  });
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
  pump_.stop();
  queue_.close();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  localCalls_.stop();
  subscription_.reset();
  ownSubscriptions_.clear();
  clients_.clear();
}

void Exporter::onMessage(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
  NatsMsgHandle owned(message);
  if (natsMsg_GetReply(message) == nullptr) return;  // nobody to answer
  static_cast<Exporter*>(self)->dispatch(std::move(owned));
}

void Exporter::dispatch(NatsMsgHandle message) {
  const std::string_view text = natsMsg_GetSubject(message.get());
  const bool own = text.rfind(kOwnSubjectPrefix, 0) == 0;
  const auto subject = own ? std::nullopt : parseSubject(options_.site, text);
  if (!own && !subject) {
    Bytes body;
    encodeNodeReply(OV_INVALID_ADDRESS, nullptr, body);
    return reply(message.get(), body);
  }
  if (!own && subject->kind == ParsedSubject::Kind::Node) return serveNode(*subject, message.get());
  if (!own && subject->kind == ParsedSubject::Kind::Bulk) return serveBulk(subject->op, message.get());
  natsMsg* request = message.get();
  // A refused push leaves the message with `message`.
  if (queue_.push(std::move(message))) return;
  Bytes body;
  encodeRefusal(false, OV_TOO_MANY_OPERATIONS, body);
  reply(request, body);
}

void Exporter::work(IOrvaneClient& client) {
  Bytes body;
  while (auto job = queue_.pop()) serveService(client, job->get(), body);
}

void Exporter::serveService(IOrvaneClient& client, natsMsg* request, Bytes& body) {
  const std::string_view text = natsMsg_GetSubject(request);
  if (text.rfind(kOwnSubjectPrefix, 0) == 0 && serviceHandler_) return serviceHandler_("own", request, client);
  const auto subject = parseSubject(options_.site, text);
  if (subject && subject->kind == ParsedSubject::Kind::Service && serviceHandler_)
    return serviceHandler_(subject->service, request, client);
  encodeNodeReply(OV_UNSUPPORTED, nullptr, body);
  reply(request, body);
}

void Exporter::serveNode(const ParsedSubject& subject, natsMsg* request) {
  Variant data;
  OvResult code = decodeNodeRequest(messageBytes(request), messageSize(request), data);
  if (ovIsGood(code) && !filter_.allows(subject.address)) code = OV_PERMISSION_DENIED;
  if (ovIsBad(code)) {
    Bytes body;
    encodeNodeReply(code, &data, body);
    return reply(request, body);
  }
  const NodeOperation op = subject.op;
  localCalls_.call(op, subject.address, op == NodeOperation::Remove ? nullptr : &data,
                   [this, op, replySubject = std::string(natsMsg_GetReply(request))](PipelinedAnswer&& answer) {
                     // A remove answers no value.
                     if (op == NodeOperation::Remove) answer.value.clear();
                     Bytes body;
                     encodeNodeReply(answer.result, &answer.value, body);
                     reply(replySubject, body, false);
                   });
}

void Exporter::serveBulk(NodeOperation op, natsMsg* request) {
  std::vector<BulkRequest> requests;
  auto results = std::make_shared<std::vector<BulkResult>>();
  const std::string replySubject = natsMsg_GetReply(request);
  const OvResult code = decodeBulkRequest(messageBytes(request), messageSize(request), requests);
  // Entries this site does not export are answered here; the rest go in
  // one bulk call.
  std::vector<BulkRequest> allowed;
  auto allowedIndex = std::make_shared<std::vector<size_t>>();
  if (ovIsGood(code)) {
    results->resize(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      (*results)[i].address = requests[i].address;
      if (filter_.allows(requests[i].address)) {
        allowedIndex->push_back(i);
        allowed.push_back(std::move(requests[i]));
      } else {
        (*results)[i].result = OV_PERMISSION_DENIED;
      }
    }
  }
  auto finish = [this, replySubject, results, allowedIndex](OvResult code, std::vector<BulkResult>& served) {
    for (size_t j = 0; j < allowedIndex->size(); ++j) {
      BulkResult& result = (*results)[(*allowedIndex)[j]];
      if (j < served.size()) {
        result = std::move(served[j]);
      } else {
        result.result = ovIsBad(code) ? code : OV_FAILED;
      }
    }
    fitBulkReply(*results, link_.limits());
    Bytes body;
    encodeBulkReply(code, *results, body);
    reply(replySubject, body, true);
  };
  if (allowed.empty()) {
    std::vector<BulkResult> none;
    return finish(code, none);
  }
  localCalls_.callBulk(op, allowed, [finish](PipelinedAnswer&& answer) { finish(answer.result, answer.bulk); });
}

void Exporter::reply(natsMsg* request, Bytes& body, bool bulk) {
  const char* replySubject = natsMsg_GetReply(request);
  if (replySubject == nullptr) return;
  reply(std::string(replySubject), body, bulk);
}

void Exporter::reply(const std::string& replySubject, Bytes& body, bool bulk) {
  if (!link_.limits().payloadFits(body.size())) encodeRefusal(bulk, OV_LIMIT_MAX, body);
  // A reply that cannot go leaves the requester to its timeout.
  link_.publish(replySubject, "", body.data(), body.size());
}

}  // namespace orvane::bridge
