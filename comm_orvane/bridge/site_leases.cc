/*
 * Keeps a local copy of the values another site's addresses have, so that repeated samples are
 * answered without crossing the link. answerSample() records which addresses are wanted, keep()
 * asks the other site to lease them, and the changes it sends arrive in onChange() and go through
 * apply() into kept_. Batches are numbered; after a gap heal() reads all kept addresses again.
 * mutex_ guards the kept values and the lease state, and is released before requests are sent and
 * sample callbacks run.
 */
#include "bridge/site_leases.h"

#include <random>
#include <vector>

#include "bridge/subject_mapping.h"

namespace orvane::bridge {

namespace {

const uint8_t* messageBytes(natsMsg* message) { return reinterpret_cast<const uint8_t*>(natsMsg_GetData(message)); }
size_t messageSize(natsMsg* message) { return static_cast<size_t>(natsMsg_GetDataLength(message)); }

}  // namespace

SiteLeases::SiteLeases(std::string site, RequestTracker& tracker, NatsLink& link, LeaseSettings settings)
    : site_(std::move(site)), tracker_(tracker), link_(link), settings_(settings) {}

SiteLeases::~SiteLeases() { stop(); }

OvResult SiteLeases::start(std::function<void()> wake, std::string& error) {
  wake_ = std::move(wake);
  natsInbox* inbox = nullptr;
  if (natsInbox_Create(&inbox) != NATS_OK) {
    error = "cannot make a NATS inbox";
    return OV_OUT_OF_MEMORY;
  }
  changeSubject_ = std::string(inbox) + ".chg";
  // An inbox "_INBOX.AbC" at site "north" gives the change subject "_INBOX.AbC.chg" and the lease
  // id "north-AbC".
  leaseId_ = settings_.ownSite + "-" + std::string(inbox).substr(std::string(inbox).rfind('.') + 1);
  natsInbox_Destroy(inbox);
  natsSubscription* subscription = nullptr;
  const natsStatus status =
      natsConnection_Subscribe(&subscription, link_.connection(), changeSubject_.c_str(), &SiteLeases::onChange, this);
  if (status != NATS_OK) {
    error = "cannot subscribe to changes: " + natsError(status);
    return OV_COMMUNICATION_ERROR;
  }
  changes_.reset(subscription);
  // No limit here either: a batch dropped on this side would show up as a gap and cost a full
  // read.
  natsSubscription_SetPendingLimits(subscription, -1, -1);
  // Changes sent while the link was down are lost: read afresh.
  link_.onDisconnect([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    forgetValues();
  });
  return OV_OK;
}

void SiteLeases::stop() {
  if (!changes_) return;
  natsSubscription_Unsubscribe(changes_.get());
  changes_.reset();
  std::string renew;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    renew = renewSubject_;
    kept_.clear();
  }
  if (renew.empty()) return;
  // Carries the lease id and no addresses, the same form keep() sends when its last address
  // lapses. It is published without a reply subject, so stopping does not wait for an answer.
  LeaseRequest end;
  end.leaseId = leaseId_;
  Bytes body;
  encodeLeaseRequest(end, body);
  link_.publish(renew, "", body.data(), body.size());
}

// The caller holds mutex_. The addresses stay, so the next keep() still asks for them; the
// sequence returns to 0 so that a new lease's first batch, number 1, fits.
void SiteLeases::forgetValues() {
  for (auto& [address, kept] : kept_) kept.live = false;
  lastSequence_ = 0;
}

bool SiteLeases::answerSample(const std::string& address, const ResponseCallback& callback) {
  Variant value;
  OvResult code;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, fresh] = kept_.try_emplace(address);
    at->second.sampled = Clock::now();
    // The first sample of an address files it and wakes the owner; it and later ones return false,
    // for the caller to read across the link, until a value has arrived.
    if (fresh) changed_ = true;
    if (!at->second.live) {
      if (fresh && wake_) wake_();
      return false;
    }
    // Copied under the lock, so the callback can run without it while a change replaces the kept
    // value.
    value.assign(at->second.value);
    code = at->second.code;
  }
  callback(code, value.type() == VariantType::Unknown ? nullptr : &value);
  return true;
}

void SiteLeases::keep() {
  LeaseRequest request;
  std::string subject;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Addresses the broker stopped sampling leave the lease.
    const auto window = std::chrono::milliseconds(settings_.leaseMs);
    const auto now = Clock::now();
    for (auto it = kept_.begin(); it != kept_.end();) {
      // With leaseMs at 30000, an address last sampled 31 s ago is dropped and one sampled 29 s
      // ago stays.
      if (now - it->second.sampled > window) {
        it = kept_.erase(it);
        changed_ = true;
      } else {
        request.addresses.push_back(it->first);
        ++it;
      }
    }
    // When the last address has just lapsed, leased_ is still true, so one more request goes out,
    // with an empty list; after that there is nothing to send.
    if (request.addresses.empty() && !leased_) return;
    leased_ = !request.addresses.empty();
    // Cleared before sending, so an address first sampled while the request is under way sets it
    // again.
    changed_ = false;
    // The first request goes to the site's shared service subject; later ones go to the subject
    // its answer named, to reach the holder of the lease.
    subject = renewSubject_.empty() ? serviceSubject(site_, "sub.lease") : renewSubject_;
    // Cleared only after `subject` was taken from it, so the empty request still reaches the
    // holder.
    if (!leased_) renewSubject_.clear();
  }
  request.leaseId = leaseId_;
  request.changeSubject = changeSubject_;
  request.leaseMs = settings_.leaseMs;
  request.samplingMs = settings_.samplingMs;
  Bytes body;
  encodeLeaseRequest(request, body);
  tracker_.request(subject, body, settings_.timeoutMs, [this](OvResult status, natsMsg* reply) {
    LeaseReply answer;
    // Each step runs only if the one before was good: the transport, then the decoding, then the
    // other side's own code. `reply` is null on a bad status and must not be read then.
    if (ovIsGood(status)) status = decodeLeaseReply(messageBytes(reply), messageSize(reply), answer);
    if (ovIsGood(status)) status = answer.code;
    std::lock_guard<std::mutex> lock(mutex_);
    if (ovIsGood(status)) {
      // An answer to the empty request must not bring back the subject that was cleared for it.
      if (leased_) renewSubject_ = answer.renewSubject;
      return;
    }
    // The bridge holding the lease is gone or refuses: open it again at
    // another, and serve nothing stale meanwhile.
    renewSubject_.clear();
    forgetValues();
    changed_ = true;
  });
}

void SiteLeases::onChange(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
  NatsMsgHandle owned(message);
  ChangeBatch batch;
  // A batch that cannot be read leaves lastSequence_ as it was, so the next one shows a gap and
  // starts a full read.
  if (ovIsBad(decodeChangeBatch(messageBytes(message), messageSize(message), batch))) return;
  static_cast<SiteLeases*>(self)->apply(batch);
}

void SiteLeases::apply(const ChangeBatch& batch) {
  if (batch.leaseId != leaseId_) return;
  bool gap;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After batch 4, number 5 fits, while 7 is a gap, and so is a 1 from a lease that was opened
    // anew. The entries are applied in either case.
    gap = batch.sequence != lastSequence_ + 1;
    lastSequence_ = batch.sequence;
    for (const ChangeEntry& entry : batch.entries) {
      const auto found = kept_.find(entry.address);
      // An address that has lapsed here may still be in the lease until the next keep(); its
      // changes are skipped.
      if (found == kept_.end()) continue;
      found->second.value.assign(entry.value);
      found->second.code = entry.code;
      found->second.live = true;
    }
  }
  // A new lease starts at 1; anything else missed changes.
  if (gap) heal();
}

void SiteLeases::heal() {
  std::vector<BulkRequest> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A gap does not tell which addresses changed, so all of them are read.
    for (const auto& [address, kept] : kept_) requests.push_back({address, Variant()});
  }
  if (requests.empty()) return;
  Bytes body;
  encodeBulkRequest(requests, body);
  tracker_.request(
      bulkSubject(site_, NodeOperation::Read), body, settings_.timeoutMs,
      [this, requests](OvResult status, natsMsg* reply) {
        std::vector<BulkResult> results;
        OvResult overall = OV_OK;
        if (ovIsGood(status) && ovIsBad(decodeBulkReply(messageBytes(reply), messageSize(reply), overall, results)))
          results.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < requests.size(); ++i) {
          const auto found = kept_.find(requests[i].address);
          if (found == kept_.end()) continue;
          // A failed request or an unreadable reply leaves `results` empty, so every address still
          // kept falls to the other branch.
          if (i < results.size()) {
            found->second.value.assign(results[i].value);
            found->second.code = results[i].result;
            found->second.live = true;
          } else {
            // Not read: the next sample goes across the link.
            found->second.live = false;
          }
        }
      });
}

}  // namespace orvane::bridge
