/*
 * Copies the current values of selected broker nodes into a JetStream key-value bucket from a
 * thread of its own. Each round makes sure the bucket is open, lists the nodes again when that is
 * due, reads them in one bulk call and puts those whose result code or value differs from the last
 * successful put. The node list and the record of puts are touched by that thread alone; the mutex
 * guards only the stop flag. A failed step is left to a later round.
 */
#include "bridge/value_mirror.h"

#include <cstdio>

#include "bridge/last_value.h"
#include "protocol/body_writer.h"
#include "registry/address_pattern.h"

namespace orvane::bridge {

namespace {

constexpr int kBrowseDepth = 16;
constexpr int kRoundsBetweenBrowses = 30;

std::string joined(const std::string& parent, const std::string& child) {
  return parent.empty() ? child : parent + "/" + child;
}

}  // namespace

ValueMirror::ValueMirror(NatsLink& link, OrvaneSystem& system, const BridgeOptions& options)
    : link_(link), system_(system), options_(options) {}

ValueMirror::~ValueMirror() { stop(); }

OvResult ValueMirror::start(std::string& error) {
  if (options_.mirrors.empty()) return OV_OK;
  client_.reset(system_.factory()->createClient("ipc://"));
  if (!client_) {
    error = "cannot make a client of the local broker";
    return OV_FAILED;
  }
  thread_ = std::thread([this] { run(); });
  return OV_OK;
}

// The flag is set under the mutex so that the thread cannot miss the wake-up between testing it
// and going to sleep. The handles are released only after the join, because a round in progress
// still uses them.
void ValueMirror::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  bucket_.reset();
  jetStream_.reset();
  client_.reset();
}

// Called every round; once the bucket is held it returns at once, and any failure leaves bucket_
// empty so that the next round tries again. An existing bucket is used as it is, and one is
// created only when the lookup fails.
bool ValueMirror::openBucket() {
  if (bucket_) return true;
  if (!link_.connected()) return false;
  jsCtx* js = nullptr;
  jsOptions jsOptions;
  jsOptions_Init(&jsOptions);
  if (!options_.jetStreamDomain.empty()) jsOptions.Domain = options_.jetStreamDomain.c_str();
  if (natsConnection_JetStream(&js, link_.connection(), &jsOptions) != NATS_OK) return false;
  jetStream_.reset(js);
  const std::string name = bucketName(options_.site);
  kvStore* store = nullptr;
  if (js_KeyValue(&store, js, name.c_str()) != NATS_OK) {
    kvConfig config;
    kvConfig_Init(&config);
    config.Bucket = name.c_str();
    config.History = 1;
    const natsStatus status = js_CreateKeyValue(&store, js, &config);
    if (status != NATS_OK) {
      std::fprintf(stderr, "orvane-bridge: cannot make the bucket %s: %s\n", name.c_str(), natsError(status).c_str());
      return false;
    }
  }
  bucket_.reset(store);
  return true;
}

// Only leaves are collected: an address counts as one when its browse fails, gives no string array
// or gives no children. Below a base at depth 0, depth 16 is still browsed and depth 17 is
// recorded unbrowsed, which bounds the recursion. The root is never recorded.
void ValueMirror::browseBelow(const std::string& address, int depth) {
  Variant children;
  if (depth > kBrowseDepth || ovIsBad(client_->browseSync(address, children, "")) ||
      children.type() != VariantType::ArString || children.stringCount() == 0) {
    if (!address.empty()) nodes_.push_back(address);
    return;
  }
  for (uint64_t i = 0; i < children.stringCount(); ++i)
    browseBelow(joined(address, children.stringTable()[i]), depth + 1);
}

void ValueMirror::findNodes() {
  nodes_.clear();
  for (const std::string& text : options_.mirrors) {
    registry::AddressPattern pattern;
    if (!registry::AddressPattern::parse(text, pattern)) continue;
    std::string base;
    for (const std::string& segment : pattern.segments) base = joined(base, segment);
    if (pattern.subtree) {
      browseBelow(base, 0);
    } else {
      nodes_.push_back(base);
    }
  }
}

void ValueMirror::mirrorOnce() {
  if (nodes_.empty()) return;
  std::vector<BulkRequest> requests;
  requests.reserve(nodes_.size());
  for (const std::string& node : nodes_) requests.push_back({node, Variant()});
  std::vector<BulkResult> results;
  client_->bulkReadSync(requests, results, "");
  Bytes body;
  // Results are matched to nodes by position, so the request order must stay that of nodes_.
  for (size_t i = 0; i < results.size() && i < nodes_.size(); ++i) {
    LastValue last;
    last.code = results[i].result;
    last.timestamp = ticksNow();
    last.value = std::move(results[i].value);
    // Unchanged values are not put again: the stored time is when the
    // value was last seen to change or first seen.
    Bytes value;
    {
      protocol::BodyWriter writer(value);
      writer.putU32(static_cast<uint32_t>(last.code));
      writer.putValue(last.value);
    }
    auto& previous = lastPut_[nodes_[i]];
    // The timestamp is left out of the comparison, since it is new each round and would make every
    // value look changed.
    if (previous == value) continue;
    encodeLastValue(last, body);
    if (!link_.limits().payloadFits(body.size())) continue;
    const std::string key = lastValueKey(nodes_[i]);
    // The record moves on only after a successful put, so a value that failed to go out still
    // differs next round and is tried again.
    if (kvStore_Put(nullptr, bucket_.get(), key.c_str(), body.data(), static_cast<int>(body.size())) == NATS_OK)
      previous = std::move(value);
  }
}

void ValueMirror::run() {
  int round = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    if (openBucket()) {
      // The counter advances only in rounds with an open bucket, so the first such round always
      // browses, then rounds 30, 60 and so on; at an interval of 1000 ms that is about every 30 s.
      if (round++ % kRoundsBetweenBrowses == 0) findNodes();
      mirrorOnce();
    }
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(options_.mirrorIntervalMs), [this] { return stopping_; });
  }
}

}  // namespace orvane::bridge
