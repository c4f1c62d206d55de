/*
 * Turns the broker's calls on a remote site's nodes into requests through the tracker and the
 * replies into callbacks. A call is sent at once or, while the broker is handing out a batch,
 * gathered by operation and sent when the batch ends. Bulk replies carry no names for their
 * results here: they are matched to the entries by position, so the order of a batch must stay
 * unchanged from encoding to answering. The gathering lists have no lock, whereas a batch in
 * flight belongs to its own reply callback.
 */
#include "bridge/imported_site.h"

#include <algorithm>
#include <memory>

#include "bridge/imported_metadata.h"
#include "middleware/answer_batch.h"
#include "provider/node_batch_scope.h"

namespace orvane::bridge {

namespace {

const uint8_t* messageBytes(natsMsg* message) { return reinterpret_cast<const uint8_t*>(natsMsg_GetData(message)); }
size_t messageSize(natsMsg* message) { return static_cast<size_t>(natsMsg_GetDataLength(message)); }

// Marks the operations that must not be repeated when an answer is missing, because the site may
// already have carried them out.
bool hasEffect(NodeOperation op) {
  return op == NodeOperation::Write || op == NodeOperation::Create || op == NodeOperation::Remove;
}

// An unknown type means that the reply held no value, which callbacks are told by a null pointer.
void answer(const ResponseCallback& callback, OvResult code, const Variant& value) {
  callback(code, value.type() == VariantType::Unknown ? nullptr : &value);
}

}  // namespace

// `prefix_` is built from the member `site_`, not the parameter, which has been moved from by
// then; this relies on `site_` being declared first.
ImportedSite::ImportedSite(std::string site, RequestTracker& tracker, uint32_t timeoutMs, SiteLeases& leases)
    : site_(std::move(site)), prefix_("sites/" + site_), tracker_(tracker), timeoutMs_(timeoutMs), leases_(leases) {}

void ImportedSite::onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  forward(NodeOperation::Create, address, data, callback);
}
void ImportedSite::onRemove(const std::string& address, const ResponseCallback& callback) {
  forward(NodeOperation::Remove, address, nullptr, callback);
}
void ImportedSite::onBrowse(const std::string& address, const ResponseCallback& callback) {
  forward(NodeOperation::Browse, address, nullptr, callback);
}
void ImportedSite::onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  forward(NodeOperation::Read, address, data, callback);
}
void ImportedSite::onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  forward(NodeOperation::Write, address, data, callback);
}
void ImportedSite::onMetadata(const std::string& address, const ResponseCallback& callback) {
  forward(NodeOperation::Metadata, address, nullptr, callback);
}

// With site "b", "sites/b/x/y" gives "x/y" and "sites/b" gives the empty root address.
// "sites/bc/x" also begins with the prefix, but the character after it is 'c' and not '/', so it
// is refused.
bool ImportedSite::remoteAddress(const std::string& address, std::string& remote) const {
  if (address.compare(0, prefix_.size(), prefix_) != 0) return false;
  if (address.size() == prefix_.size()) {
    remote.clear();
    return true;
  }
  if (address[prefix_.size()] != '/') return false;
  remote = address.substr(prefix_.size() + 1);
  return true;
}

void ImportedSite::forward(NodeOperation op, const std::string& address, const Variant* data,
                           const ResponseCallback& callback) {
  Entry entry;
  if (!remoteAddress(address, entry.request.address)) return callback(OV_INVALID_ADDRESS, nullptr);
  if (data != nullptr && ovIsBad(entry.request.value.assign(*data))) return callback(OV_OUT_OF_MEMORY, nullptr);
  entry.callback = op == NodeOperation::Metadata ? answeringImportedMetadata(prefix_, callback) : callback;
  if (auto* batch = provider::NodeBatchScope::current()) {
    // A sample the leases answer ends here and is never queued. They get the caller's own
    // callback, which for a read is the same as the entry's.
    if (batch->sampling() && op == NodeOperation::Read && leases_.answerSample(entry.request.address, callback)) return;
    batches_[static_cast<size_t>(op)].push_back(std::move(entry));
    // Asked for with each entry; a flush that runs again finds the lists empty and does nothing.
    batch->atEnd(this, [this] { flushBatches(); });
    return;
  }
  sendOne(op, std::move(entry));
}

// Groups go out in the numeric order of the operations, so arrival order is kept only within one
// operation. The operation's value is also the array index and must stay below kOperations.
// Swapping a list out before sending leaves it empty for entries that arrive meanwhile.
void ImportedSite::flushBatches() {
  for (size_t op = 0; op < kOperations; ++op) {
    if (batches_[op].empty()) continue;
    std::vector<Entry> entries;
    entries.swap(batches_[op]);
    if (entries.size() == 1) {
      sendOne(static_cast<NodeOperation>(op), std::move(entries.front()));
    } else {
      sendBatch(static_cast<NodeOperation>(op), std::move(entries));
    }
  }
}

void ImportedSite::sendOne(NodeOperation op, Entry entry) {
  Bytes body;
  encodeNodeRequest(&entry.request.value, body);
  // The address travels in the subject and only the value in the body. Moving just the callback
  // leaves the address intact, in whatever order the arguments are evaluated. The reply is decoded
  // only if the request itself succeeded, and the site's own code counts only if decoding did.
  tracker_.request(nodeSubject(site_, op, entry.request.address), body, timeoutMs_,
                   [callback = std::move(entry.callback)](OvResult status, natsMsg* reply) {
                     if (ovIsBad(status)) return callback(status, nullptr);
                     OvResult code = OV_OK;
                     Variant value;
                     const OvResult decoded = decodeNodeReply(messageBytes(reply), messageSize(reply), code, value);
                     if (ovIsBad(decoded)) return callback(decoded, nullptr);
                     answer(callback, code, value);
                   });
}

// A batch over the server's max_payload is sent in halves, down to single
// requests, which are refused with OV_LIMIT_MAX when still too large.
void ImportedSite::sendBatch(NodeOperation op, std::vector<Entry> entries) {
  std::vector<BulkRequest> requests;
  requests.reserve(entries.size());
  for (Entry& entry : entries) requests.push_back(std::move(entry.request));
  Bytes body;
  encodeBulkRequest(requests, body);
  if (!tracker_.limits().payloadFits(body.size())) {
    for (size_t i = 0; i < entries.size(); ++i) entries[i].request = std::move(requests[i]);
    const size_t half = entries.size() / 2;
    std::vector<Entry> second(std::make_move_iterator(entries.begin() + half), std::make_move_iterator(entries.end()));
    entries.resize(half);
    sendRest(op, std::move(entries));
    sendRest(op, std::move(second));
    return;
  }
  // The requests go back into their entries because a read that is answered only in part has to be
  // encoded again.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].request = std::move(requests[i]);
  auto pending = std::make_shared<std::vector<Entry>>(std::move(entries));
  tracker_.request(bulkSubject(site_, op), body, timeoutMs_, [this, op, pending](OvResult status, natsMsg* reply) {
    OvResult code = status;
    std::vector<BulkResult> results;
    if (ovIsGood(status)) {
      const OvResult decoded = decodeBulkReply(messageBytes(reply), messageSize(reply), code, results);
      if (ovIsBad(decoded)) {
        code = decoded;
        // Results from a reply that failed to decode are dropped, so that every entry gets the
        // decoding error below.
        results.clear();
      }
    }
    std::vector<Entry>& entries = *pending;
    // The answers of the whole batch go back to the broker together.
    AnswerBatch together;
    // Results beyond the number of entries are ignored.
    const size_t answered = std::min(results.size(), entries.size());
    for (size_t i = 0; i < answered; ++i) answer(entries[i].callback, results[i].result, results[i].value);
    if (answered == entries.size()) return;
    // The exporter answered as many as fit in one reply: the rest of a
    // read goes again; anything else may have had its effect and is not.
    if (answered > 0 && ovIsGood(status) && !hasEffect(op)) {
      sendRest(op, std::vector<Entry>(std::make_move_iterator(entries.begin() + answered),
                                      std::make_move_iterator(entries.end())));
      return;
    }
    // Entries left without a result get the error if there is one; a good code with too few
    // results becomes OV_LIMIT_MAX.
    for (size_t i = answered; i < entries.size(); ++i) {
      entries[i].callback(ovIsBad(code) ? code : OV_LIMIT_MAX, nullptr);
    }
  });
}

// `entries` must not be empty; both callers ensure it.
void ImportedSite::sendRest(NodeOperation op, std::vector<Entry> entries) {
  if (entries.size() == 1) return sendOne(op, std::move(entries.front()));
  sendBatch(op, std::move(entries));
}

}  // namespace orvane::bridge
