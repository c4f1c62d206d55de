/*
 * Runs a broker client and subscription for each lease and forwards its changes over NATS. serve()
 * decodes a request and apply() opens, updates or ends the lease; from then on the subscription's
 * callback builds batches and sendChanges() numbers and publishes them. A separate thread drops
 * leases whose time has run out. mutex_ guards the map and the expiry times, and is released
 * before each blocking call to the broker, so a slow broker does not hold up the other users of
 * the map.
 */
#include "bridge/lease_exporter.h"

#include <flatbuffers/flatbuffers.h>

#include <atomic>
#include <random>
#include <set>
#include <vector>

#include "bridge/exporter.h"
#include "bridge/subject_mapping.h"
#include "schemas/notify_info_generated.h"
#include "schemas/subscription_properties_generated.h"

namespace orvane::bridge {

namespace fb = orvane::schemas;

namespace {

// Changes gathered for this long go in one batch.
constexpr uint32_t kPublishMs = 20;

// Each digit carries 4 random bits, 64 in all, which keeps the own subjects of two bridges of one
// site apart.
std::string randomToken() {
  std::random_device device;
  std::string token;
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) token += kDigits[device() & 0xF];
  return token;
}

Variant subscriptionProperties(const std::string& id, uint32_t samplingMs) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fb::Property>> list;
  list.push_back(fb::CreateProperty(builder, fb::PropertyValue::SamplingInterval,
                                    fb::CreateSamplingInterval(builder, samplingMs).Union()));
  // A queue of one that discards the oldest leaves the newest change waiting.
  list.push_back(fb::CreateProperty(builder, fb::PropertyValue::Queue,
                                    fb::CreateQueue(builder, 1, fb::DiscardPolicy::DiscardOldest).Union()));
  // FlatBuffers does not allow nested building: the string and the vector must be complete before
  // the table that refers to them is begun.
  const auto name = builder.CreateString(id);
  const auto properties = builder.CreateVector(list);
  builder.Finish(fb::CreateSubscriptionProperties(builder, name, kPublishMs, 0, properties, 0));
  Variant value;
  value.setFromBytes(VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return value;
}

// A batch over max_payload goes entry by entry; an entry still over it
// goes as OV_LIMIT_MAX without its value, so the subscriber learns of the
// change instead of missing it.
void sendChanges(NatsLink& link, const std::string& subject, uint64_t& sequence, ChangeBatch& batch) {
  Bytes body;
  // Numbered on trial: the counter moves only once the whole batch is known to fit. With the
  // counter at 7 and three entries too big together, the batch is tried as 8 and the entries then
  // go as 8, 9 and 10, so the importer sees no gap.
  batch.sequence = sequence + 1;
  encodeChangeBatch(batch, body);
  const NatsLimits limits = link.limits();
  if (limits.payloadFits(body.size())) {
    ++sequence;
    link.publish(subject, "", body.data(), body.size());
    return;
  }
  ChangeBatch single;
  single.leaseId = batch.leaseId;
  for (ChangeEntry& entry : batch.entries) {
    single.entries.assign(1, std::move(entry));
    single.sequence = ++sequence;
    encodeChangeBatch(single, body);
    if (!limits.payloadFits(body.size())) {
      // The entry keeps the number it was given above; only its value and code change before it is
      // encoded again.
      single.entries[0].value.clear();
      single.entries[0].code = OV_LIMIT_MAX;
      encodeChangeBatch(single, body);
    }
    link.publish(subject, "", body.data(), body.size());
  }
}

}  // namespace

// Held by shared pointer, so a lease taken out of the map stays alive until the thread still
// working with it has finished.
struct LeaseExporter::Lease {
  std::unique_ptr<IOrvaneClient> client;
  std::string id;
  std::string changeSubject;
  std::set<std::string> addresses;
  // Under mutex_ once the lease is in the map.
  Clock::time_point expiry;
  // Held over both numbering and publishing, so batches leave in the order of their numbers.
  std::mutex sendMutex;
  uint64_t sequence = 0;  // under sendMutex
};

LeaseExporter::LeaseExporter(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options)
    : link_(link),
      system_(system),
      options_(options),
      filter_(options.exports),
      ownSubject_(std::string(kOwnSubjectPrefix) + options.site + "." + randomToken()) {}

LeaseExporter::~LeaseExporter() { stop(); }

void LeaseExporter::start() {
  expiry_ = std::thread([this] { expireLoop(); });
}

// The expiry thread is joined first, so it cannot be ending the same leases. The map is then
// emptied under the lock, and the subscriptions end outside it.
void LeaseExporter::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (expiry_.joinable()) expiry_.join();
  std::map<std::string, std::shared_ptr<Lease>> leases;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    leases.swap(leases_);
  }
  for (auto& [id, lease] : leases) lease->client->unsubscribeAllSync(id);
}

void LeaseExporter::serve(natsMsg* request, Exporter& exporter) {
  LeaseRequest lease;
  LeaseReply reply;
  reply.code = decodeLeaseRequest(reinterpret_cast<const uint8_t*>(natsMsg_GetData(request)),
                                  static_cast<size_t>(natsMsg_GetDataLength(request)), lease);
  // A request that cannot be decoded is never applied, but it is still answered, with the
  // decoder's code.
  if (ovIsGood(reply.code)) reply.code = apply(lease);
  reply.renewSubject = ownSubject_;
  Bytes body;
  encodeLeaseReply(reply, body);
  exporter.reply(request, body);
}

// Finds the lease under the lock, then ends it, opens it or brings its addresses up to date
// without the lock.
OvResult LeaseExporter::apply(const LeaseRequest& request) {
  std::shared_ptr<Lease> lease;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = leases_.find(request.leaseId);
    if (found != leases_.end()) lease = found->second;
    // An empty list ends the lease. Ending one that is not held here also returns OV_OK, so a
    // repeated request does no harm.
    if (request.addresses.empty()) {
      if (lease) leases_.erase(found);
    } else if (lease) {
      // Extended before the subscription is changed, so that the lease does not run out meanwhile;
      // the extension stands even if the change fails.
      lease->expiry = Clock::now() + std::chrono::milliseconds(request.leaseMs);
    }
  }
  if (request.addresses.empty()) {
    if (lease) lease->client->unsubscribeAllSync(lease->id);
    return OV_OK;
  }
  std::vector<std::string> addresses;
  // Addresses the filter refuses are left out without an error. If none remain, the lease still
  // opens, with an empty subscription.
  for (const std::string& address : request.addresses)
    if (filter_.allows(address)) addresses.push_back(address);

  if (!lease) {
    // Put in the map only once its subscription exists, so a failed opening leaves no entry
    // behind.
    auto fresh = std::make_shared<Lease>();
    fresh->id = request.leaseId;
    fresh->changeSubject = request.changeSubject;
    fresh->client.reset(system_.factory()->createClient("ipc://"));
    if (!fresh->client) return OV_FAILED;
    // The lease owns the client and the client holds the callback; a shared pointer in the
    // callback would close that circle and keep the lease alive for good.
    std::weak_ptr<Lease> weak = fresh;
    NatsLink& link = link_;
    const OvResult created = fresh->client->createSubscriptionSync(
        subscriptionProperties(request.leaseId, request.samplingMs),
        [weak, &link](OvResult, const std::vector<NotifyItem>& items) {
          auto held = weak.lock();
          if (!held) return;
          ChangeBatch batch;
          batch.leaseId = held->id;
          for (const NotifyItem& item : items) {
            const auto* info = fb::GetNotifyInfo(item.info.data());
            // Keep-alives and notifications without an address carry no change to forward.
            if (info == nullptr || info->kind() == fb::NotifyKind::KeepAlive || info->address() == nullptr) continue;
            ChangeEntry entry;
            entry.address = info->address()->str();
            entry.code = static_cast<OvResult>(info->status());
            entry.value.assign(item.data);
            batch.entries.push_back(std::move(entry));
          }
          if (batch.entries.empty()) return;
          std::lock_guard<std::mutex> lock(held->sendMutex);
          sendChanges(link, held->changeSubject, held->sequence, batch);
        },
        "");
    if (ovIsBad(created)) return created;
    // The time runs from here, so a slow creation does not use up part of the lease.
    fresh->expiry = Clock::now() + std::chrono::milliseconds(request.leaseMs);
    std::fprintf(stderr, "orvane-bridge: lease %s opened\n", request.leaseId.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    lease = leases_.emplace(request.leaseId, fresh).first->second;
  }
  // Compared as sets, so order and duplicates do not count: "b, a, a" equals "a, b", and a plain
  // renewal makes no call to the broker.
  std::set<std::string> wanted(addresses.begin(), addresses.end());
  if (wanted == lease->addresses) return OV_OK;
  const OvResult modified = lease->client->modifySubscriptionSync(lease->id, addresses);
  // Remembered only on success, so after a failure the next renewal with the same addresses tries
  // again.
  if (ovIsGood(modified)) lease->addresses = std::move(wanted);
  return modified;
}

void LeaseExporter::expireLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Releases the lock while waiting. A lease may outlast its expiry by about 200 ms, and by
    // longer while others are being ended; an early wake only means an early look.
    wake_.wait_for(lock, std::chrono::milliseconds(200));
    std::vector<std::shared_ptr<Lease>> expired;
    const auto now = Clock::now();
    for (auto it = leases_.begin(); it != leases_.end();) {
      if (it->second->expiry <= now) {
        expired.push_back(it->second);
        it = leases_.erase(it);
      } else {
        ++it;
      }
    }
    // The expired leases are already out of the map, so requests can be served while their
    // subscriptions end.
    lock.unlock();
    for (auto& lease : expired) {
      std::fprintf(stderr, "orvane-bridge: lease %s not renewed, its subscription ends\n", lease->id.c_str());
      lease->client->unsubscribeAllSync(lease->id);
    }
    lock.lock();
  }
}

}  // namespace orvane::bridge
