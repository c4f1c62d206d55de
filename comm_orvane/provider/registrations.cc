// What a provider engine tells its broker: node and type registrations and
// their verdicts, node timeouts and change flags, change reports, events.
#include "protocol/limits.h"
#include "provider/provider_engine.h"
#include "schemas/event_info_generated.h"

namespace orvane::provider {

using protocol::BodyWriter;
using protocol::FrameHeader;
using Ms = std::chrono::milliseconds;

// Callers hold mutex_, which guards open_ and the registry that `type` may point into. Returns the
// request id, or 0 when the frame was not sent and no answer can follow; `sent` then tells why.
uint64_t ProviderEngine::sendRegistration(Operation op, RequestKind kind, const std::string& address, NodeTerms terms,
                                          const Variant* type, bool awaited, OvResult* sent) {
  std::vector<uint8_t> prefix;
  BodyWriter writer(prefix);
  writer.putString(address);
  protocol::ValueBytes tail;
  if (op == Operation::RegisterNode || op == Operation::SetNodeTimeout) {
    writer.putU32(terms.timeoutMs);
    writer.putU32(terms.flags);
  }
  if (op == Operation::RegisterType && type != nullptr) {
    writer.putValueHeader(*type);
    tail = protocol::valueBytes(*type);
  }
  const uint64_t id = nextRequestId_++;
  // Entered before the frame leaves, so even the quickest answer finds its request. A failed send
  // takes the entry out again below, or it would stay open for good.
  open_[id] = OpenRequest{kind, address, awaited};
  const OvResult result = sendFrame(op, id, OV_OK, prefix, tail, 0);
  if (sent != nullptr) *sent = result;
  if (ovIsBad(result)) {
    open_.erase(id);
    return 0;
  }
  return id;
}

// Matches a broker's answer to its open request by id. An id that is not in open_ is ignored, so a
// second answer to the same request has no effect.
void ProviderEngine::onAnswer(const FrameHeader& header) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(header.requestId);
    if (it == open_.end()) return;
    const OpenRequest request = std::move(it->second);
    open_.erase(it);
    // The node may have been unregistered while the request was under way; a late verdict then
    // leaves the registry alone.
    if (request.kind == RequestKind::Node && registry_.holdsPattern(request.address)) {
      registry_.setAcceptance(request.address, ovIsGood(header.result) ? Acceptance::Accepted : Acceptance::Rejected);
    }
    // Only awaited results are stored, because waitForAnswer is what erases them; others would
    // pile up in answers_.
    if (request.awaited) {
      answeredWaiter_ = true;
      answers_[header.requestId] = header.result;
      // Counted after the result is stored and still under the lock. A spinning waiter watches
      // this number without the lock, then takes the lock to look up its own id.
      answersGiven_.fetch_add(1, std::memory_order_release);
    }
  }
  // Without a sleeping waiter (one that spun and saw the answer) this is no system call.
  changed_.notify_all();
}

// Enter with `lock` held; it is held again on return, but is released while spinning and sleeping,
// so registry contents seen before the call may have changed. Spins for the budget first, then
// sleeps for up to answerWaitMs, and feeds the time spent back into answerSpin_.
OvResult ProviderEngine::waitForAnswer(uint64_t id, std::unique_lock<std::mutex>& lock) {
  const transport::Clock::time_point waitStart = transport::Clock::now();
  const uint32_t spinUs = answerSpin_.budgetUs();
  bool descheduled = false;
  if (answers_.count(id) == 0 && spinUs > 0) {
    // Read before unlocking: an answer that arrives right after the unlock must then change the
    // count, and the spin cannot miss it.
    const uint64_t given = answersGiven_.load(std::memory_order_relaxed);
    lock.unlock();
    transport::spinUntil(
        spinUs, [&] { return answersGiven_.load(std::memory_order_acquire) != given; }, &descheduled);
    lock.lock();
  }
  // The spin ends on an answer to any request, so this checks for our own id. If it is already
  // there, the wait returns without sleeping.
  const bool answered = changed_.wait_for(lock, Ms(settings_.answerWaitMs), [&] { return answers_.count(id) != 0; });
  answerSpin_.waited(transport::Clock::now() - waitStart, descheduled);
  if (!answered) {
    auto open = open_.find(id);
    // The request stays open: a late verdict can still set a node's acceptance, but its result is
    // no longer stored for a waiter that has gone.
    if (open != open_.end()) open->second.awaited = false;
    return OV_TIMEOUT;
  }
  const OvResult result = answers_[id];
  answers_.erase(id);
  return result;
}

// Sends every registration before waiting for the first verdict, so the round trips overlap.
// Individual results are not returned; onAnswer records the verdicts on nodes.
void ProviderEngine::registerEverything(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<uint64_t> ids;
  for (const auto& node : registry_.nodes()) {
    const uint64_t id =
        sendRegistration(Operation::RegisterNode, RequestKind::Node, node.pattern, node.terms, nullptr, wait);
    if (id != 0) ids.push_back(id);
  }
  for (const auto& type : registry_.types()) {
    const uint64_t id =
        sendRegistration(Operation::RegisterType, RequestKind::Type, type.first, {}, &type.second, wait);
    if (id != 0) ids.push_back(id);
  }
  if (!wait) return;
  // Waiting releases the lock and lets other threads change the registry, which could invalidate
  // the iterators of the loops above. That is why the ids are collected first.
  for (uint64_t id : ids) waitForAnswer(id, lock);
}

// Sends one request and, where it may, waits for the verdict. OV_OK therefore means "not refused",
// which includes being offline, a send that failed for a reason other than size, and a request
// nobody waited for.
OvResult ProviderEngine::tellBroker(Operation op, RequestKind kind, const std::string& address, NodeTerms terms,
                                    const Variant* type, std::unique_lock<std::mutex>& lock) {
  if (!connected_) return OV_OK;
  // On a thread that is running a node call the request goes out unawaited, and the caller gets
  // OV_OK before the broker has decided.
  const bool wait = !inNodeCallThread();
  OvResult sent = OV_OK;
  const uint64_t id = sendRegistration(op, kind, address, terms, type, wait, &sent);
  // A frame too large to send would never reach the broker on any connection.
  if (sent == OV_LIMIT_MAX) return OV_LIMIT_MAX;
  if (id == 0 || !wait) return OV_OK;
  const OvResult result = waitForAnswer(id, lock);
  // A connection lost meanwhile is no refusal: the next one registers anew.
  return result == OV_CLIENT_NOT_CONNECTED ? OV_OK : result;
}

// The node enters the registry before the broker hears of it, so that onAnswer finds the pattern
// when the verdict comes. Each bad result undoes that step.
OvResult ProviderEngine::registerNode(const std::string& pattern, IProviderNode* node) {
  if (node == nullptr) return OV_INVALID_VALUE;
  if (protocol::addressTooLong(pattern)) return OV_LIMIT_MAX;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registry_.addNode(pattern, node)) return OV_INVALID_ADDRESS;
  const OvResult result =
      tellBroker(Operation::RegisterNode, RequestKind::Node, pattern, registry_.termsOf(node), nullptr, lock);
  if (ovIsGood(result)) return OV_OK;
  // Refused (or no verdict): the caller takes the node back, so we must
  // forget it; the broker may still accept a request left in flight.
  registry_.removeNode(pattern);
  // The caller may destroy the node as soon as this returns: a request that
  // reached it while the broker's verdict was on its way must end first.
  waitForNodeCalls(node, lock);
  registry_.setAcceptance(pattern, Acceptance::Rejected);
  // Only after a timeout can the broker still come to accept the pattern. A refusal leaves nothing
  // there to withdraw.
  if (result == OV_TIMEOUT)
    sendRegistration(Operation::UnregisterNode, RequestKind::Other, pattern, {}, nullptr, false);
  return result;
}

OvResult ProviderEngine::unregisterNode(const std::string& pattern) {
  std::unique_lock<std::mutex> lock(mutex_);
  IProviderNode* node = registry_.removeNode(pattern);
  if (node == nullptr) return OV_INVALID_ADDRESS;
  // The wait comes after the removal and before the return, since the caller may destroy the node
  // afterwards.
  waitForNodeCalls(node, lock);
  // The verdict is ignored: the node is gone on our side whatever the broker says.
  tellBroker(Operation::UnregisterNode, RequestKind::Other, pattern, {}, nullptr, lock);
  return OV_OK;
}

// The new timeout is kept in the registry even while offline, where later registrations pick it up
// through termsOf.
OvResult ProviderEngine::setNodeTimeout(IProviderNode* node, uint32_t timeoutMs) {
  if (node == nullptr) return OV_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  registry_.setTimeout(node, timeoutMs);
  if (!connected_) return OV_OK;
  // One node may serve several patterns, and each needs its own frame. The terms carry the flags
  // too, so changing the timeout does not clear them.
  for (const std::string& pattern : registry_.patternsOf(node)) {
    sendRegistration(Operation::SetNodeTimeout, RequestKind::Other, pattern, registry_.termsOf(node), nullptr, false);
  }
  return OV_OK;
}

OvResult ProviderEngine::registerType(const std::string& address, const Variant& type) {
  if (type.type() != VariantType::Flatbuffers) return OV_TYPE_MISMATCH;
  if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  // The type travels in one registration frame, on every connection.
  if (4 + address.size() + protocol::kValueHeaderSize + type.byteSize() > protocol::kMaxBodySize) return OV_LIMIT_MAX;
  registry::AddressPattern pattern;
  if (!registry::AddressPattern::parse(address, pattern) || pattern.subtree) return OV_INVALID_ADDRESS;
  // Copied before the lock is taken and the registry touched, so a failed copy changes nothing.
  Variant copy;
  OvResult result = copy.assign(type);
  if (ovIsBad(result)) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  registry_.addType(address, std::move(copy));
  // The pointer into the registry is used only while building and sending the frame, before any
  // wait gives up the lock.
  result = tellBroker(Operation::RegisterType, RequestKind::Type, address, {}, registry_.type(address), lock);
  if (ovIsBad(result)) registry_.removeType(address);
  return ovIsGood(result) ? OV_OK : result;
}

OvResult ProviderEngine::unregisterType(const std::string& address) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registry_.removeType(address)) return OV_INVALID_ADDRESS;
  tellBroker(Operation::UnregisterType, RequestKind::Other, address, {}, nullptr, lock);
  return OV_OK;
}

OvResult ProviderEngine::getRegisteredType(const std::string& address, Variant& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Variant* registered = registry_.type(address);
  if (registered == nullptr) return OV_INVALID_ADDRESS;
  // Assigned under the lock, because `registered` points into the registry.
  return type.assign(*registered);
}

std::string ProviderEngine::authToken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

std::vector<std::string> ProviderEngine::registeredPaths() {
  std::lock_guard<std::mutex> lock(mutex_);
  return registry_.registeredPaths();
}

std::vector<std::string> ProviderEngine::rejectedPaths() {
  std::lock_guard<std::mutex> lock(mutex_);
  return registry_.rejectedPaths();
}

// Uses the SetNodeTimeout operation because its frame carries both terms; the timeout is repeated
// unchanged beside the new flags.
OvResult ProviderEngine::setNodeReportsChanges(IProviderNode* node, bool reports) {
  if (node == nullptr) return OV_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  registry_.setFlags(node, reports ? protocol::kNodeReportsChanges : 0);
  if (!connected_) return OV_OK;
  for (const std::string& pattern : registry_.patternsOf(node)) {
    sendRegistration(Operation::SetNodeTimeout, RequestKind::Other, pattern, registry_.termsOf(node), nullptr, false);
  }
  return OV_OK;
}

// Sends one change without taking mutex_ here. A value goes along only with a good status.
OvResult ProviderEngine::reportChange(const std::string& address, OvResult status, const Variant* value) {
  if (!connected_) return OV_CLIENT_NOT_CONNECTED;
  // Address, code and the value's header on the stack; the value's bytes uncopied.
  std::vector<uint8_t> prefix;
  prefix.reserve(4 + address.size() + 4 + protocol::kValueHeaderSize);
  BodyWriter writer(prefix);
  writer.putString(address);
  writer.putI32(status);
  protocol::ValueBytes tail;
  if (value != nullptr && ovIsGood(status)) {
    writer.putValueHeader(*value);
    tail = protocol::valueBytes(*value);
  } else {
    // With no value to send, a header of unknown type and zero length takes its place, so the
    // fields after the address and status keep their layout.
    writer.putI32(static_cast<int32_t>(VariantType::Unknown));
    writer.putU64(0);
  }
  // Request id 0 with no entry in open_: nothing waits for an answer to a report.
  return sendFrame(Operation::ChangeReport, 0, OV_OK, prefix, tail, 0);
}

OvResult ProviderEngine::publishEvent(const Variant& data, const Variant& info) {
  if (info.type() != VariantType::Flatbuffers) return OV_TYPE_MISMATCH;
  // The broker drops an event that names no node of ours; say so here, where
  // the caller still hears it. An aligned copy, as the broker reads it.
  const auto* bytes = static_cast<const uint8_t*>(info.data());
  if (bytes == nullptr || info.byteSize() >= 0x7FFFFFFFULL) return OV_INVALID_VALUE;
  const std::vector<uint8_t> table(bytes, bytes + info.byteSize());
  // Verified before any field is read, since FlatBuffers accessors follow offsets in the buffer
  // without checking them.
  flatbuffers::Verifier verifier(table.data(), table.size());
  if (!orvane::schemas::VerifyEventInfoBuffer(verifier)) return OV_INVALID_VALUE;
  const orvane::schemas::EventInfo* event = orvane::schemas::GetEventInfo(table.data());
  {
    // The lock covers only the registry lookup and is released before the event is built and sent.
    std::lock_guard<std::mutex> lock(mutex_);
    if (event->address() == nullptr || !registry_.serves(event->address()->string_view())) return OV_INVALID_ADDRESS;
  }
  // Tested after the event itself, so a malformed or misaddressed event gets its own error even
  // while offline.
  if (!connected_) return OV_CLIENT_NOT_CONNECTED;
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putValue(data);
  writer.putValue(info);
  // The id is not entered in open_, so onAnswer would drop an answer to it; the result tells only
  // how sending went.
  return sendFrame(Operation::PublishEvent, nextRequestId_++, OV_OK, body, {}, 0);
}

}  // namespace orvane::provider
