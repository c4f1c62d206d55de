#include "provider/provider_engine.h"

#include <asio/post.hpp>
#include <future>

#include "protocol/body_reader.h"
#include "protocol/byte_order.h"
#include "protocol/limits.h"
#include "protocol/node_call.h"
#include "provider/answer_hold.h"
#include "transport/auth_token.h"
#include "transport/frame_drain.h"

namespace orvane::provider {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using transport::Clock;
using Ms = std::chrono::milliseconds;

namespace {

constexpr uint32_t kWriteTimeoutMs = 5000;

// The state behind one request's ResponseCallback, shared by its copies.
struct PendingAnswer {
  std::weak_ptr<ProviderEngine> engine;
  uint64_t generation;
  uint64_t requestId;
  bool batched;
  std::atomic<bool> answered{false};
};

// Gathered answers go once they hold this much; a larger answer goes alone.
constexpr size_t kGatherFlushBytes = size_t{1} << 20;
constexpr uint64_t kGatherLargestValue = 64 * 1024;

}  // namespace

ProviderEngine::ProviderEngine(transport::ConnectorPtr connector, ProviderSettings settings)
    : connector_(std::move(connector)),
      settings_(settings),
      instance_(transport::newInstanceId()),
      watch_(io_.context()),
      reconnectTimer_(io_.context()),
      heartbeatTimer_(io_.context()),
      reconnectDelayMs_(settings.reconnectMs) {
  io_.start();
}

ProviderEngine::~ProviderEngine() { shutdown(); }

void ProviderEngine::shutdown() {
  if (!io_.running()) return;
  stop();
  io_.stop();
}

void ProviderEngine::runOnIoThread(std::function<void()> work) {
  if (io_.inThisThread() || !io_.running()) return work();
  std::promise<void> done;
  asio::post(io_.context(), [&] {
    work();
    done.set_value();
  });
  // Unbounded on purpose: the work is short, but it may have to wait for a
  // node call in progress, and returning before it ends would let the
  // caller destroy that node.
  done.get_future().wait();
}

OvResult ProviderEngine::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return OV_OK;
    started_ = true;
  }
  std::unique_ptr<transport::Stream> stream;
  std::string token;
  const OvResult result = connector_->connect(transport::PeerRole::Provider, instance_,
                                              transport::deadlineIn(Ms(connector_->connectTimeoutMs())), stream, token);
  if (ovIsGood(result)) {
    runOnIoThread([&] { adopt(std::move(stream), token); });
    registerEverything(!io_.inThisThread());
  } else if (ovIsRefusal(result)) {
    // The broker refused us: trying again would only be refused again.
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    return result;
  } else {
    // Not reachable yet: keep trying in the background.
    runOnIoThread([this] { scheduleReconnect(); });
  }
  return result == OV_PERMISSION_DENIED ? result : OV_OK;
}

OvResult ProviderEngine::stop() {
  runOnIoThread([this] { teardown(); });
  // No new direct call starts now; one in progress on the broker's thread ends first.
  std::unique_lock<std::mutex> lock(mutex_);
  waitForNodeCalls(nullptr, lock);
  return OV_OK;
}

bool ProviderEngine::inNodeCallThread() const {
  return io_.inThisThread() || (directNode_ != nullptr && directCaller_ == std::this_thread::get_id());
}

void ProviderEngine::waitForNodeCalls(IProviderNode* node, std::unique_lock<std::mutex>& lock) {
  const bool onMiddlewareThread = io_.inThisThread();
  const std::thread::id self = std::this_thread::get_id();
  const auto busy = [node](IProviderNode* active) { return active != nullptr && (node == nullptr || active == node); };
  changed_.wait(lock, [&] {
    return (onMiddlewareThread || !busy(activeNode_)) && (!busy(directNode_) || directCaller_ == self);
  });
}

void ProviderEngine::teardown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
  }
  reconnectTimer_.cancel();
  lose();
}

void ProviderEngine::adopt(std::unique_ptr<transport::Stream>&& stream, const std::string& token) {
  std::error_code error;
  watch_.assign(stream->fd(), error);
  if (error) return scheduleReconnect();
  stream_ = std::move(stream);
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    writeStream_ = stream_.get();
    connectionGeneration_ = ++generation_;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
  }
  serveDirectly(*stream_);
  assembler_.reset();
  connected_ = true;
  reconnectDelayMs_ = settings_.reconnectMs;
  lastReceived_ = Clock::now();
  readMore();
  scheduleHeartbeat();
}

void ProviderEngine::lose() {
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    writeStream_ = nullptr;
    // Answers to requests of the lost connection must not reach the next one.
    connectionGeneration_ = ++generation_;
  }
  // release() cancels the wait without closing: the stream owns the descriptor.
  if (watch_.is_open()) watch_.release();
  if (directCalls_ != nullptr) {
    directCalls_->withdraw();
    directCalls_.reset();
  }
  stream_.reset();
  heartbeatTimer_.cancel();
  connected_ = false;
  bool again;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& request : open_) {
      if (request.second.awaited) answers_[request.first] = OV_CLIENT_NOT_CONNECTED;
    }
    open_.clear();
    servedGeneration_ = 0;
    again = started_;
  }
  changed_.notify_all();
  if (again) scheduleReconnect();
}

void ProviderEngine::scheduleReconnect() {
  const uint32_t delay = reconnectDelayMs_;
  reconnectDelayMs_ = std::min(std::max<uint32_t>(delay, 1) * 2, settings_.maxReconnectMs);
  reconnectTimer_.expires_after(Ms(delay));
  reconnectTimer_.async_wait([this](const std::error_code& error) {
    if (!error) reconnect();
  });
}

void ProviderEngine::reconnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || connected_) return;
  }
  std::unique_ptr<transport::Stream> stream;
  std::string token;
  const OvResult result = connector_->connect(transport::PeerRole::Provider, instance_,
                                              transport::deadlineIn(Ms(connector_->connectTimeoutMs())), stream, token);
  if (ovIsBad(result)) return scheduleReconnect();
  adopt(std::move(stream), token);
  registerEverything(false);
}

void ProviderEngine::scheduleHeartbeat() {
  if (settings_.pingMs == 0) return;
  heartbeatTimer_.expires_after(Ms(settings_.pingMs));
  heartbeatTimer_.async_wait([this, generation = connectionGeneration_](const std::error_code& error) {
    if (error || generation != connectionGeneration_) return;
    if (Clock::now() - lastReceived_ > Ms(settings_.idleMs)) return lose();
    // Our idle limit tells the broker how long we may stay silent.
    std::vector<uint8_t> idle;
    BodyWriter(idle).putU32(settings_.idleMs);
    sendFrame(Operation::Ping, nextRequestId_++, OV_OK, idle, {}, generation);
    scheduleHeartbeat();
  });
}

void ProviderEngine::readMore() {
  watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [this, generation = connectionGeneration_](const std::error_code& error) {
                      if (generation != connectionGeneration_) return;
                      if (error) return lose();
                      onReadable();
                    });
}

void ProviderEngine::onReadable() {
  const uint64_t generation = connectionGeneration_;
  const auto drained = transport::drainFrames(*stream_, assembler_, frame_, [&](protocol::InFrame& frame) {
    lastReceived_ = Clock::now();
    onFrame(frame);
    // A node may have stopped the provider from inside its call.
    return generation == connectionGeneration_;
  });
  if (drained == transport::Drained::Lost) return lose();
  if (drained == transport::Drained::Empty) readMore();
}

void ProviderEngine::onFrame(protocol::InFrame& frame) {
  const Operation op = frame.header.operation;
  if (protocol::isNodeOperation(op)) return dispatch(frame);
  if (op == Operation::NodeBatch) return dispatchBatch(frame);
  if (op == Operation::Sample) return sample(frame);
  if (op == Operation::Response) return onAnswer(frame.header);
  // Pong and anything else only prove that the broker is alive.
}

void ProviderEngine::dispatch(protocol::InFrame& frame) {
  const uint64_t requestId = frame.header.requestId;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string address;
  Variant value;
  if (!reader.getString(address) || ovIsBad(reader.getValue(value)) || !reader.atEnd()) {
    return answerRequest(connectionGeneration_, requestId, OV_COMM_PROTOCOL_ERROR, nullptr, false);
  }
  dispatchOne(frame.header.operation, requestId, address, value, false);
}

// Every request of the batch is handed to its node, one call each, before
// the answers given meanwhile go back in one frame.
void ProviderEngine::dispatchBatch(protocol::InFrame& frame) {
  const uint64_t generation = connectionGeneration_;
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count)) return;
  handingOutBatch_ = true;
  std::string address;
  Variant value;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t op = 0;
    uint64_t requestId = 0;
    // A malformed rest is left to time out at the broker, which sent it.
    if (!reader.getU32(op) || !reader.getU64(requestId) || !reader.getString(address) ||
        ovIsBad(reader.getValue(value)))
      break;
    if (!protocol::isNodeOperation(static_cast<Operation>(op))) {
      answerRequest(generation, requestId, OV_COMM_PROTOCOL_ERROR, nullptr, true);
      continue;
    }
    dispatchOne(static_cast<Operation>(op), requestId, address, value, true);
    // A node may have stopped the provider from inside its call.
    if (generation != connectionGeneration_) break;
  }
  handingOutBatch_ = false;
  flushGathered();
}

void ProviderEngine::dispatchOne(Operation op, uint64_t requestId, const std::string& address, const Variant& value,
                                 bool batched) {
  IProviderNode* node;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    node = registry_.route(address);
    activeNode_ = node;
  }
  if (node == nullptr) return answerRequest(connectionGeneration_, requestId, OV_INVALID_ADDRESS, nullptr, batched);
  const ResponseCallback respond = responseFor(requestId, batched);
  const Variant* data = value.type() == VariantType::Unknown ? nullptr : &value;
  protocol::callNodeOperation(*node, op, address, data, respond);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activeNode_ = nullptr;
  }
  changed_.notify_all();
}

void ProviderEngine::serveDirectly(transport::Stream& stream) {
  std::shared_ptr<transport::InProcessCalls> calls = stream.directCalls();
  if (calls == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    servedGeneration_ = connectionGeneration_;
  }
  directCalls_ = std::move(calls);
  directCalls_->serve(
      [weak = weak_from_this(), generation = connectionGeneration_](
          Operation op, const std::string& address, const Variant* value, const ResponseCallback& respond) {
        const std::shared_ptr<ProviderEngine> engine = weak.lock();
        return engine != nullptr && engine->callDirect(generation, op, address, value, respond);
      });
}

bool ProviderEngine::callDirect(uint64_t generation, Operation op, const std::string& address, const Variant* value,
                                const ResponseCallback& respond) {
  IProviderNode* node = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || generation != servedGeneration_) return false;
    node = registry_.route(address);
    if (node != nullptr) {
      directNode_ = node;
      directCaller_ = std::this_thread::get_id();
    }
  }
  if (node == nullptr) {
    respond(OV_INVALID_ADDRESS, nullptr);
    return true;
  }
  protocol::callNodeOperation(*node, op, address, value, respond);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    directNode_ = nullptr;
    directCaller_ = std::thread::id();
  }
  changed_.notify_all();
  return true;
}

IProviderNode* ProviderEngine::enterNode(std::string_view address) {
  std::lock_guard<std::mutex> lock(mutex_);
  IProviderNode* node = registry_.route(address);
  activeNode_ = node;
  return node;
}

void ProviderEngine::leaveNode() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activeNode_ = nullptr;
  }
  changed_.notify_all();
}

namespace {

// The answers to one Sample request, collected from its nodes' callbacks,
// which may come at once or later from any thread, in any order.
struct SampleCollector {
  std::weak_ptr<ProviderEngine> engine;
  uint64_t generation = 0;
  uint64_t requestId = 0;
  std::mutex mutex;
  std::vector<OvResult> results;
  std::vector<Variant> values;
  std::vector<std::atomic<bool>> answered;
  size_t remaining = 0;

  explicit SampleCollector(size_t count) : results(count, OV_OK), values(count), answered(count) { remaining = count; }

  // True when this answer was the last one.
  bool set(size_t index, OvResult result, const Variant* data) {
    if (answered[index].exchange(true)) return false;
    std::lock_guard<std::mutex> lock(mutex);
    results[index] = result;
    if (data != nullptr && ovIsGood(result)) {
      const OvResult copied = values[index].assign(*data);
      if (ovIsBad(copied)) results[index] = copied;
    }
    return --remaining == 0;
  }

  std::vector<uint8_t> encode() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint8_t> body;
    BodyWriter writer(body);
    writer.putU32(static_cast<uint32_t>(results.size()));
    for (size_t i = 0; i < results.size(); ++i) {
      writer.putI32(results[i]);
      writer.putValue(values[i]);
    }
    return body;
  }
};

}  // namespace

void ProviderEngine::sample(protocol::InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  uint32_t count = 0;
  if (!reader.getU32(count) || count > reader.remaining() / 4) return;
  std::vector<std::string> addresses(count);
  for (std::string& address : addresses) {
    if (!reader.getString(address)) return;
  }
  if (!reader.atEnd()) return;
  auto collector = std::make_shared<SampleCollector>(count);
  collector->engine = weak_from_this();
  collector->generation = connectionGeneration_;
  collector->requestId = frame.header.requestId;
  auto finish = [](const std::shared_ptr<SampleCollector>& done) {
    if (auto engine = done->engine.lock()) engine->answerSample(done->generation, done->requestId, done->encode());
  };
  if (count == 0) return finish(collector);
  for (uint32_t i = 0; i < count; ++i) {
    IProviderNode* node = enterNode(addresses[i]);
    if (node == nullptr) {
      leaveNode();
      if (collector->set(i, OV_INVALID_ADDRESS, nullptr)) finish(collector);
      continue;
    }
    ResponseCallback respond = [collector, i, finish](OvResult result, const Variant* data) {
      if (collector->set(i, result, data)) finish(collector);
    };
    protocol::callNodeOperation(*node, Operation::Read, addresses[i], nullptr, respond);
    leaveNode();
  }
}

void ProviderEngine::answerSample(uint64_t generation, uint64_t requestId, const std::vector<uint8_t>& body) {
  sendFrame(Operation::SampleResponse, requestId, OV_OK, body, {}, generation);
}

ResponseCallback ProviderEngine::responseFor(uint64_t requestId, bool batched) {
  auto pending = std::make_shared<PendingAnswer>();
  pending->engine = weak_from_this();
  pending->generation = connectionGeneration_;
  pending->requestId = requestId;
  pending->batched = batched;
  return [pending](OvResult result, const Variant* data) {
    if (pending->answered.exchange(true)) return;
    if (auto engine = pending->engine.lock())
      engine->answerRequest(pending->generation, pending->requestId, result, data, pending->batched);
  };
}

void ProviderEngine::gather(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data) {
  std::vector<uint8_t> body;
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (writeStream_ == nullptr || generation != generation_) return;  // the connection it came on is gone
    if (gatheredGeneration_ != generation) {
      gathered_.clear();
      gatheredCount_ = 0;
      gatheredGeneration_ = generation;
    }
    BodyWriter writer(gathered_);
    if (gathered_.empty()) writer.putU32(0);  // the count, set when sent
    writer.putU64(requestId);
    writer.putI32(result);
    if (data != nullptr) {
      writer.putValue(*data);
    } else {
      writer.putI32(static_cast<int32_t>(VariantType::Unknown));
      writer.putU64(0);
    }
    ++gatheredCount_;
    const bool onMiddlewareThread = io_.inThisThread();
    if (onMiddlewareThread && handingOutBatch_) return;  // sent when the batch has been handed out
    if (!onMiddlewareThread && answersHeldOnThisThread() && gathered_.size() < kGatherFlushBytes) {
      flushWhenReleased(shared_from_this());  // sent when the thread's AnswerBatch ends
      return;
    }
    if (onMiddlewareThread || gathered_.size() >= kGatherFlushBytes) {
      body = takeGathered();
    } else {
      if (flushPosted_) return;
      flushPosted_ = true;
      asio::post(io_.context(), [weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->flushGathered();
      });
      return;
    }
  }
  sendFrame(Operation::ResponseBatch, 0, OV_OK, body.data(), body.size(), {}, generation);
}

std::vector<uint8_t> ProviderEngine::takeGathered() {
  std::vector<uint8_t> body;
  if (gatheredCount_ == 0) return body;
  protocol::storeU32(gathered_.data(), gatheredCount_);
  body.swap(gathered_);
  gatheredCount_ = 0;
  return body;
}

void ProviderEngine::flushGathered() {
  std::vector<uint8_t> body;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    flushPosted_ = false;
    body = takeGathered();
    generation = gatheredGeneration_;
  }
  if (!body.empty()) sendFrame(Operation::ResponseBatch, 0, OV_OK, body.data(), body.size(), {}, generation);
}

void ProviderEngine::answerRequest(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data,
                                   bool batched) {
  if (batched && (data == nullptr || protocol::valueBytes(*data).size <= kGatherLargestValue)) {
    return gather(generation, requestId, result, data);
  }
  // The value header on the stack, the value's bytes uncopied.
  uint8_t prefix[protocol::kValueHeaderSize];
  protocol::ValueBytes tail;
  const VariantType type = data != nullptr ? data->type() : VariantType::Unknown;
  if (data != nullptr) tail = protocol::valueBytes(*data);
  protocol::storeU32(prefix, static_cast<uint32_t>(type));
  protocol::storeU64(prefix + 4, tail.size);
  if (sendFrame(Operation::Response, requestId, result, prefix, sizeof prefix, tail, generation) == OV_LIMIT_MAX) {
    // A value no frame can carry: the request still gets its answer.
    protocol::storeU32(prefix, static_cast<uint32_t>(VariantType::Unknown));
    protocol::storeU64(prefix + 4, 0);
    sendFrame(Operation::Response, requestId, OV_LIMIT_MAX, prefix, sizeof prefix, {}, generation);
  }
}

OvResult ProviderEngine::sendFrame(Operation op, uint64_t requestId, OvResult result,
                                   const std::vector<uint8_t>& prefix, protocol::ValueBytes tail, uint64_t generation) {
  return sendFrame(op, requestId, result, prefix.data(), prefix.size(), tail, generation);
}

OvResult ProviderEngine::sendFrame(Operation op, uint64_t requestId, OvResult result, const uint8_t* prefix,
                                   size_t prefixSize, protocol::ValueBytes tail, uint64_t generation) {
  const uint64_t bodySize = prefixSize + tail.size;
  if (bodySize > protocol::kMaxBodySize) return OV_LIMIT_MAX;
  FrameHeader header;
  header.operation = op;
  header.requestId = requestId;
  header.result = result;
  header.bodySize = static_cast<uint32_t>(bodySize);
  uint8_t headerBytes[protocol::kHeaderSize];
  protocol::encodeHeader(header, headerBytes);
  iovec pieces[3] = {{headerBytes, protocol::kHeaderSize},
                     {const_cast<uint8_t*>(prefix), prefixSize},
                     {const_cast<void*>(tail.data), static_cast<size_t>(tail.size)}};
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (writeStream_ == nullptr || (generation != 0 && generation != generation_)) return OV_CLIENT_NOT_CONNECTED;
  const OvResult written =
      writeStream_->writeAll(pieces, tail.size > 0 ? 3 : 2, transport::deadlineIn(Ms(kWriteTimeoutMs)));
  // A frame cut off halfway spoils the stream: let the middleware thread
  // see the connection end and reconnect.
  if (ovIsBad(written)) writeStream_->shutdown();
  return written;
}

uint64_t ProviderEngine::sendRegistration(Operation op, RequestKind kind, const std::string& address,
                                          uint32_t timeoutMs, const Variant* type, bool awaited, OvResult* sent) {
  std::vector<uint8_t> prefix;
  BodyWriter writer(prefix);
  writer.putString(address);
  protocol::ValueBytes tail;
  if (op == Operation::RegisterNode || op == Operation::SetNodeTimeout) {
    writer.putU32(timeoutMs);
    writer.putU32(registry_.flagsOfPattern(address));
  }
  if (op == Operation::RegisterType && type != nullptr) {
    writer.putValueHeader(*type);
    tail = protocol::valueBytes(*type);
  }
  const uint64_t id = nextRequestId_++;
  open_[id] = OpenRequest{kind, address, awaited};
  const OvResult result = sendFrame(op, id, OV_OK, prefix, tail, 0);
  if (sent != nullptr) *sent = result;
  if (ovIsBad(result)) {
    open_.erase(id);
    return 0;
  }
  return id;
}

void ProviderEngine::onAnswer(const FrameHeader& header) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(header.requestId);
    if (it == open_.end()) return;
    const OpenRequest request = std::move(it->second);
    open_.erase(it);
    if (request.kind == RequestKind::Node && registry_.holdsPattern(request.address)) {
      registry_.setAcceptance(request.address, ovIsGood(header.result) ? Acceptance::Accepted : Acceptance::Rejected);
    }
    if (request.awaited) answers_[header.requestId] = header.result;
  }
  changed_.notify_all();
}

OvResult ProviderEngine::waitForAnswer(uint64_t id, std::unique_lock<std::mutex>& lock) {
  const bool answered = changed_.wait_for(lock, Ms(settings_.answerWaitMs), [&] { return answers_.count(id) != 0; });
  if (!answered) {
    auto open = open_.find(id);
    if (open != open_.end()) open->second.awaited = false;
    return OV_TIMEOUT;
  }
  const OvResult result = answers_[id];
  answers_.erase(id);
  return result;
}

void ProviderEngine::registerEverything(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<uint64_t> ids;
  for (const auto& node : registry_.nodes()) {
    const uint64_t id =
        sendRegistration(Operation::RegisterNode, RequestKind::Node, node.pattern, node.timeoutMs, nullptr, wait);
    if (id != 0) ids.push_back(id);
  }
  for (const auto& type : registry_.types()) {
    const uint64_t id = sendRegistration(Operation::RegisterType, RequestKind::Type, type.first, 0, &type.second, wait);
    if (id != 0) ids.push_back(id);
  }
  if (!wait) return;
  for (uint64_t id : ids) waitForAnswer(id, lock);
}

OvResult ProviderEngine::tellBroker(Operation op, RequestKind kind, const std::string& address, uint32_t timeoutMs,
                                    const Variant* type, std::unique_lock<std::mutex>& lock) {
  if (!connected_) return OV_OK;
  const bool wait = !inNodeCallThread();
  OvResult sent = OV_OK;
  const uint64_t id = sendRegistration(op, kind, address, timeoutMs, type, wait, &sent);
  // A frame too large to send would never reach the broker on any connection.
  if (sent == OV_LIMIT_MAX) return OV_LIMIT_MAX;
  if (id == 0 || !wait) return OV_OK;
  const OvResult result = waitForAnswer(id, lock);
  // A connection lost meanwhile is no refusal: the next one registers anew.
  return result == OV_CLIENT_NOT_CONNECTED ? OV_OK : result;
}

OvResult ProviderEngine::registerNode(const std::string& pattern, IProviderNode* node) {
  if (node == nullptr) return OV_INVALID_VALUE;
  if (protocol::addressTooLong(pattern)) return OV_LIMIT_MAX;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registry_.addNode(pattern, node)) return OV_INVALID_ADDRESS;
  const OvResult result =
      tellBroker(Operation::RegisterNode, RequestKind::Node, pattern, registry_.timeoutOf(node), nullptr, lock);
  if (ovIsGood(result)) return OV_OK;
  // Refused (or no verdict): the caller takes the node back, so we must
  // forget it; the broker may still accept a request left in flight.
  registry_.removeNode(pattern);
  // The caller may destroy the node as soon as this returns: a request that
  // reached it while the broker's verdict was on its way must end first.
  waitForNodeCalls(node, lock);
  registry_.setAcceptance(pattern, Acceptance::Rejected);
  if (result == OV_TIMEOUT) sendRegistration(Operation::UnregisterNode, RequestKind::Other, pattern, 0, nullptr, false);
  return result;
}

OvResult ProviderEngine::unregisterNode(const std::string& pattern) {
  std::unique_lock<std::mutex> lock(mutex_);
  IProviderNode* node = registry_.removeNode(pattern);
  if (node == nullptr) return OV_INVALID_ADDRESS;
  waitForNodeCalls(node, lock);
  tellBroker(Operation::UnregisterNode, RequestKind::Other, pattern, 0, nullptr, lock);
  return OV_OK;
}

OvResult ProviderEngine::setNodeTimeout(IProviderNode* node, uint32_t timeoutMs) {
  if (node == nullptr) return OV_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  registry_.setTimeout(node, timeoutMs);
  if (!connected_) return OV_OK;
  for (const std::string& pattern : registry_.patternsOf(node)) {
    sendRegistration(Operation::SetNodeTimeout, RequestKind::Other, pattern, timeoutMs, nullptr, false);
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
  Variant copy;
  OvResult result = copy.assign(type);
  if (ovIsBad(result)) return result;
  std::unique_lock<std::mutex> lock(mutex_);
  registry_.addType(address, std::move(copy));
  result = tellBroker(Operation::RegisterType, RequestKind::Type, address, 0, registry_.type(address), lock);
  if (ovIsBad(result)) registry_.removeType(address);
  return ovIsGood(result) ? OV_OK : result;
}

OvResult ProviderEngine::unregisterType(const std::string& address) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!registry_.removeType(address)) return OV_INVALID_ADDRESS;
  tellBroker(Operation::UnregisterType, RequestKind::Other, address, 0, nullptr, lock);
  return OV_OK;
}

OvResult ProviderEngine::getRegisteredType(const std::string& address, Variant& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Variant* registered = registry_.type(address);
  if (registered == nullptr) return OV_INVALID_ADDRESS;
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

OvResult ProviderEngine::setNodeReportsChanges(IProviderNode* node, bool reports) {
  if (node == nullptr) return OV_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  registry_.setFlags(node, reports ? protocol::kNodeReportsChanges : 0);
  if (!connected_) return OV_OK;
  for (const std::string& pattern : registry_.patternsOf(node)) {
    sendRegistration(Operation::SetNodeTimeout, RequestKind::Other, pattern, registry_.timeoutOf(node), nullptr, false);
  }
  return OV_OK;
}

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
    writer.putI32(static_cast<int32_t>(VariantType::Unknown));
    writer.putU64(0);
  }
  return sendFrame(Operation::ChangeReport, 0, OV_OK, prefix, tail, 0);
}

OvResult ProviderEngine::publishEvent(const Variant& data, const Variant& info) {
  if (info.type() != VariantType::Flatbuffers) return OV_TYPE_MISMATCH;
  if (!connected_) return OV_CLIENT_NOT_CONNECTED;
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putValue(data);
  writer.putValue(info);
  return sendFrame(Operation::PublishEvent, nextRequestId_++, OV_OK, body, {}, 0);
}

}  // namespace orvane::provider
