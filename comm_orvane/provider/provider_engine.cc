// The provider engine's connection: start and stop, the stream it adopts
// and loses, reconnects, heartbeats, the read loop that hands each frame
// on, and the one writer of frames. Node requests are node_requests.cc,
// samples node_sampler.cc, registrations and reports registrations.cc.
#include "provider/provider_engine.h"

#include <poll.h>

#include <asio/post.hpp>
#include <cstdlib>
#include <future>

#include "protocol/limits.h"
#include "transport/auth_token.h"
#include "transport/debug_log.h"
#include "transport/frame_drain.h"
#include "transport/socket_stream.h"

namespace orvane::provider {

using protocol::BodyWriter;
using protocol::FrameHeader;
using transport::Clock;
using Ms = std::chrono::milliseconds;

namespace {

// The deadline for one frame's write, which runs under writeMutex_ and so holds up the other
// senders.
constexpr uint32_t kWriteTimeoutMs = 5000;

}  // namespace

ProviderEngine::ProviderEngine(transport::ConnectorPtr connector, ProviderSettings settings)
    : connector_(std::move(connector)),
      settings_(settings),
      instance_(transport::newInstanceId()),
      channelOnly_(std::getenv("ORVANE_BENCH_CHANNEL_ONLY") != nullptr),
      watch_(io_.context()),
      reconnectTimer_(io_.context()),
      heartbeatTimer_(io_.context()),
      reconnectDelayMs_(settings.reconnectMs),
      nextFrameSpin_(settings.spinUs),
      answerSpin_(settings.spinUs) {
  io_.start();
}

ProviderEngine::~ProviderEngine() { shutdown(); }

// May be called again: once the middleware thread has stopped, this returns at once. stop() comes
// first so that the connection is taken down on the thread that uses it.
void ProviderEngine::shutdown() {
  if (!io_.running()) return;
  stop();
  io_.stop();
}

// Returns once `work` is done. On the middleware thread itself it is called in place, because
// waiting there for a posted task would never end. The caller must not hold mutex_, which adopt()
// and teardown() lock.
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

// The posted teardown() runs only after a node call in progress on the middleware thread has
// ended. A node may also call this from inside its own call, which waitForNodeCalls() then leaves
// out.
OvResult ProviderEngine::stop() {
  runOnIoThread([this] { teardown(); });
  // No new direct call starts now; one in progress on the broker's thread ends first.
  std::unique_lock<std::mutex> lock(mutex_);
  waitForNodeCalls(nullptr, lock);
  return OV_OK;
}

// The caller holds mutex_. True where waiting for the broker's answer would block a thread that is
// needed to bring it.
bool ProviderEngine::inNodeCallThread() const {
  return io_.inThisThread() || (directNode_ != nullptr && directCaller_ == std::this_thread::get_id());
}

// Waits until no call into `node` is in progress, or into any node when it is null. The waiting
// thread's own call does not count, or a node that unregisters itself while being called would
// wait forever. The lock is released during the wait, so the caller must first cut off new calls,
// by removing the node from the registry or by ending the connection.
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
    // Cleared before lose(), which would otherwise schedule a reconnect.
    started_ = false;
  }
  reconnectTimer_.cancel();
  lose();
}

// Runs on the middleware thread and makes `stream` the current connection. The new generation is
// set before serveDirectly(), readMore() and scheduleHeartbeat(), because each of them captures it
// and would otherwise act for the previous connection.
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
  // Half a frame left from the last connection must not be continued with bytes of this one.
  assembler_.reset();
  connected_ = true;
  // A connection that was made puts the back-off at its first step again.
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
    answersGiven_.fetch_add(1, std::memory_order_release);
    open_.clear();
    servedGeneration_ = 0;
    again = started_;
  }
  changed_.notify_all();
  if (again) {
    transport::debugLog("provider", [] { return std::string("provider lost its broker connection"); });
    scheduleReconnect();
  }
}

void ProviderEngine::scheduleReconnect() {
  const uint32_t delay = reconnectDelayMs_;
  reconnectDelayMs_ = std::min(std::max<uint32_t>(delay, 1) * 2, settings_.maxReconnectMs);
  transport::debugLog("provider",
                      [&] { return "provider tries to connect again in " + std::to_string(delay) + " ms"; });
  reconnectTimer_.expires_after(Ms(delay));
  reconnectTimer_.async_wait([this](const std::error_code& error) {
    if (!error) reconnect();
  });
}

void ProviderEngine::reconnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timer may have expired just before stop() cancelled it, so the state is checked again.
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

// Each tick first checks how long the broker has been silent, then pings it and sets the next
// tick. With pingMs 1000 and idleMs 2500, a broker that falls silent right after a tick is given
// up at the third tick after it, about 3000 ms later. A pingMs of 0 turns off the check along with
// the pings.
void ProviderEngine::scheduleHeartbeat() {
  if (settings_.pingMs == 0) return;
  heartbeatTimer_.expires_after(Ms(settings_.pingMs));
  heartbeatTimer_.async_wait([this, generation = connectionGeneration_](const std::error_code& error) {
    // Cancelling does not recall a handler that is already queued; the generation tells it that
    // its connection is gone.
    if (error || generation != connectionGeneration_) return;
    if (Clock::now() - lastReceived_ > Ms(settings_.idleMs)) return lose();
    // Our idle limit tells the broker how long we may stay silent.
    std::vector<uint8_t> idle;
    BodyWriter(idle).putU32(settings_.idleMs);
    sendFrame(Operation::Ping, nextRequestId_++, OV_OK, idle, {}, generation);
    scheduleHeartbeat();
  });
}

// Waits once for the socket to become readable; onReadable() asks for the next wait after it has
// emptied the socket.
void ProviderEngine::readMore() {
  watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [this, generation = connectionGeneration_](const std::error_code& error) {
                      // Checked before the error: lose() cancels the old wait, and that
                      // cancellation must not tear down a newer connection.
                      if (generation != connectionGeneration_) return;
                      if (error) return lose();
                      onReadable();
                    });
}

void ProviderEngine::onReadable() {
  const uint64_t generation = connectionGeneration_;
  if (quietSince_) {
    nextFrameSpin_.waited(Clock::now() - *quietSince_, false);
    quietSince_.reset();
  }
  for (;;) {
    answeredWaiter_ = false;
    const auto drained = transport::drainFrames(*stream_, assembler_, frame_, [&](protocol::InFrame& frame) {
      lastReceived_ = Clock::now();
      onFrame(frame);
      // A node may have stopped the provider from inside its call.
      return generation == connectionGeneration_;
    });
    if (drained == transport::Drained::Lost) return lose();
    if (drained == transport::Drained::Stopped) return;
    if (!answeredWaiter_) break;
    // Registrations made in a row: the next verdict follows within a round
    // trip, and watching for it spares this thread a wake-up.
    const Clock::time_point quiet = Clock::now();
    bool descheduled = false;
    const bool more = transport::spinUntil(
        nextFrameSpin_.budgetUs(), [this] { return transport::waitFor(stream_->fd(), POLLIN, Clock::now()); },
        &descheduled);
    if (!more) {
      if (descheduled) nextFrameSpin_.waited(Clock::now() - quiet, true);
      quietSince_ = quiet;
      break;
    }
    nextFrameSpin_.waited(Clock::now() - quiet, descheduled);
  }
  readMore();
}

void ProviderEngine::onFrame(protocol::InFrame& frame) {
  const Operation op = frame.header.operation;
  if (protocol::isNodeOperation(op)) return dispatch(frame);
  if (op == Operation::NodeBatch) return dispatchBatch(frame);
  if (op == Operation::Sample) return sample(frame);
  if (op == Operation::Response) return onAnswer(frame.header);
  // Pong and anything else only prove that the broker is alive.
}

OvResult ProviderEngine::sendFrame(Operation op, uint64_t requestId, OvResult result,
                                   const std::vector<uint8_t>& prefix, protocol::ValueBytes tail, uint64_t generation) {
  return sendFrame(op, requestId, result, prefix.data(), prefix.size(), tail, generation);
}

// `prefix` and `tail` are only pointed to and must stay alive until this returns. The lock is held
// for the whole write, or frames of two threads would mix. Generation 0 means whichever connection
// is current; any other must match it, or nothing is sent.
OvResult ProviderEngine::sendFrame(Operation op, uint64_t requestId, OvResult result, const uint8_t* prefix,
                                   size_t prefixSize, protocol::ValueBytes tail, uint64_t generation) {
  const uint64_t bodySize = prefixSize + tail.size;
  // This also ensures that the size fits the header's 32-bit field.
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

}  // namespace orvane::provider
