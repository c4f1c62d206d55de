/*
 * Keeps a client's subscriptions alive over one broker connection that is shared by two sides.
 * Commands run on the calling thread: they connect if needed, register a request id, write a frame
 * and sleep until the channel thread files the answer under that id. The channel thread waits for
 * the descriptor to become readable, splits the input into frames and either files an answer or
 * runs a subscription's callback. When the connection is lost it fails the pending requests,
 * retries with growing delays and replays the recorded subscriptions. Where two locks are held
 * together, recordsMutex_ is taken before writeMutex_.
 */
#include "client/subscription_channel.h"

#include <algorithm>
#include <asio/post.hpp>
#include <future>

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "transport/debug_log.h"
#include "transport/frame_drain.h"

namespace orvane::client {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::FrameHeader;
using protocol::Operation;
using Ms = std::chrono::milliseconds;

namespace {

// Bounds one frame's write. writeMutex_ is held throughout, so other senders and lose() can be
// held up this long.
constexpr uint32_t kWriteTimeoutMs = 5000;
// Ceiling of the doubling delay, unless the configured first delay is larger; then that one is the
// ceiling.
constexpr uint32_t kMaxReconnectMs = 5000;
// Floor that keeps a configured delay of 0 from turning reconnecting into a busy loop.
constexpr uint32_t kMinReconnectMs = 10;

}  // namespace

SubscriptionChannel::SubscriptionChannel(transport::ConnectorPtr connector, uint64_t instance)
    : connector_(std::move(connector)), instance_(instance), watch_(io_.context()), reconnectTimer_(io_.context()) {}

// The thread is stopped first, so no handler can touch the members while they go. The descriptor
// is then released because stream_ owns it; otherwise watch_ would close it as well.
SubscriptionChannel::~SubscriptionChannel() {
  io_.stop();
  if (watch_.is_open()) watch_.release();
}

// ---- commands (calling thread) ------------------------------------------

OvResult SubscriptionChannel::ensureConnected() {
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (writeStream_ != nullptr) return OV_OK;
  }
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    if (!io_.running()) io_.start();
  }
  // Connecting happens on the calling thread, so a slow broker delays this command and not the
  // channel thread.
  std::unique_ptr<transport::Stream> stream;
  std::string token;
  const OvResult result = connector_->connect(transport::PeerRole::Client, instance_,
                                              transport::deadlineIn(Ms(connector_->connectTimeoutMs())), stream, token);
  // A refusal (ov_result.h) keeps its code.
  if (ovIsBad(result)) return ovIsRefusal(result) ? result : OV_CLIENT_NOT_CONNECTED;
  std::promise<void> done;
  // The stream is handed over on the channel thread, which alone touches stream_, watch_ and the
  // timer. The lambda refers to locals of this call, so the wait below must not be cut short. It
  // also means this method must not run on the channel thread, where it would wait for itself.
  asio::post(io_.context(), [&] {
    // The channel thread may have reconnected meanwhile: keep its connection.
    bool open;
    {
      std::lock_guard<std::mutex> lock(writeMutex_);
      open = writeStream_ != nullptr;
    }
    if (!open) {
      reconnectTimer_.cancel();
      adopt(std::move(stream));
      restore();
    }
    done.set_value();
  });
  done.get_future().wait();
  // Checked again because adopt() may have failed or the connection may already be lost.
  std::lock_guard<std::mutex> lock(writeMutex_);
  return writeStream_ != nullptr ? OV_OK : OV_CLIENT_NOT_CONNECTED;
}

bool SubscriptionChannel::sendFrame(Operation op, uint64_t requestId, const std::vector<uint8_t>& body,
                                    protocol::ValueBytes tail) {
  FrameHeader header;
  header.operation = op;
  header.requestId = requestId;
  header.bodySize = static_cast<uint32_t>(body.size() + tail.size);
  uint8_t headerBytes[protocol::kHeaderSize];
  protocol::encodeHeader(header, headerBytes);
  iovec pieces[3] = {{headerBytes, protocol::kHeaderSize},
                     {const_cast<uint8_t*>(body.data()), body.size()},
                     {const_cast<void*>(tail.data), static_cast<size_t>(tail.size)}};
  // Held for the whole write: frames of different threads cannot mix, and lose(), which needs this
  // lock before it destroys the stream, cannot pull it away midway.
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (writeStream_ == nullptr) return false;
  const OvResult written =
      writeStream_->writeAll(pieces, tail.size > 0 ? 3 : 2, transport::deadlineIn(Ms(kWriteTimeoutMs)));
  // A frame cut off halfway spoils the stream: the channel thread sees the
  // end and reconnects.
  if (ovIsBad(written)) writeStream_->shutdown();
  return ovIsGood(written);
}

// Returns the broker's code, or a local one when there was no answer. A timeout leaves open
// whether the broker carried out the request.
OvResult SubscriptionChannel::request(Operation op, const std::vector<uint8_t>& body, uint32_t timeoutMs) {
  const OvResult connected = ensureConnected();
  if (ovIsBad(connected)) return connected;
  const uint64_t id = nextRequestId_++;
  {
    std::lock_guard<std::mutex> lock(answersMutex_);
    // Registered before sending, since the answer may be read before sendFrame() returns and
    // onFrame() drops ids nobody waits for.
    waiting_.insert(id);
  }
  const bool sent = sendFrame(op, id, body);
  std::unique_lock<std::mutex> lock(answersMutex_);
  if (!sent) {
    waiting_.erase(id);
    return OV_CLIENT_NOT_CONNECTED;
  }
  const bool done = answered_.wait_for(lock, Ms(timeoutMs), [&] { return answers_.count(id) != 0; });
  // From here on a late answer is dropped, so answers_ does not collect results nobody will fetch.
  waiting_.erase(id);
  if (!done) return OV_TIMEOUT;
  const OvResult result = answers_[id];
  answers_.erase(id);
  return result;
}

// The order of the writes is the body's layout: id, properties, send limit, receive limit.
// create() and restore() share it, so a replay sends what the first request sent.
std::vector<uint8_t> SubscriptionChannel::createBody(const std::string& id, const Record& record) {
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putString(id);
  writer.putValue(record.properties);
  writer.putU32(record.limits.send);
  writer.putU32(record.limits.receive);
  return body;
}

std::vector<uint8_t> SubscriptionChannel::addressesBody(const std::string& id, const std::set<std::string>& addresses) {
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putString(id);
  writer.putU32(static_cast<uint32_t>(addresses.size()));
  for (const std::string& address : addresses) writer.putString(address);
  return body;
}

OvResult SubscriptionChannel::create(const std::string& id, const Variant& properties, NotifyCallback callback,
                                     QueueLimits limits, uint32_t timeoutMs) {
  // Connected first: a connection made later restores what is recorded,
  // and this subscription must not be created twice.
  const OvResult connected = ensureConnected();
  if (ovIsBad(connected)) return connected;
  std::vector<uint8_t> body;
  {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    if (records_.count(id) != 0) return OV_ALREADY_EXISTS;
    Record record;
    const OvResult copied = record.properties.assign(properties);
    if (ovIsBad(copied)) return copied;
    record.callback = std::move(callback);
    record.limits = limits;
    // Encoded before the record is moved into the map, and under the lock.
    body = createBody(id, record);
    // Recorded before it is sent, so that a reconnect meanwhile restores it.
    records_.emplace(id, std::move(record));
  }
  const OvResult result = request(Operation::SubscriptionCreate, body, timeoutMs);
  if (ovIsBad(result)) {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    records_.erase(id);
  }
  return result;
}

// The record follows only after the broker has agreed, so restore() replays confirmed addresses.
// With {a, b} held, adding [b, c] gives {a, b, c}, removing [a] then gives {b, c}, and any other
// operation replaces the set.
OvResult SubscriptionChannel::change(Operation op, const std::string& id, const std::vector<std::string>& addresses,
                                     uint32_t timeoutMs) {
  const std::set<std::string> unique(addresses.begin(), addresses.end());
  {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    if (records_.count(id) == 0) return OV_INVALID_VALUE;
  }
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putString(id);
  writer.putU32(static_cast<uint32_t>(addresses.size()));
  for (const std::string& address : addresses) writer.putString(address);
  const OvResult result = request(op, body, timeoutMs);
  if (ovIsBad(result)) return result;
  std::lock_guard<std::mutex> lock(recordsMutex_);
  // Looked up anew: the lock was free during the request, so the earlier lookup proves nothing
  // now.
  auto it = records_.find(id);
  if (it == records_.end()) return result;
  std::set<std::string>& held = it->second.addresses;
  if (op == Operation::SubscriptionAdd) {
    held.insert(unique.begin(), unique.end());
  } else if (op == Operation::SubscriptionRemove) {
    for (const std::string& address : unique) held.erase(address);
  } else {
    held = unique;
  }
  return result;
}

OvResult SubscriptionChannel::remove(const std::string& id, uint32_t timeoutMs) {
  {
    // Waits for a callback in progress; none starts after this.
    std::lock_guard<std::mutex> lock(recordsMutex_);
    // Erased before the broker is asked, so a reconnect in between does not create the
    // subscription again.
    if (records_.erase(id) == 0) return OV_INVALID_VALUE;
  }
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    // No connection: the broker dropped the subscription with it.
    if (writeStream_ == nullptr) return OV_OK;
  }
  std::vector<uint8_t> body;
  BodyWriter(body).putString(id);
  const OvResult result = request(Operation::SubscriptionDelete, body, timeoutMs);
  // Gone with a lost connection is gone all the same.
  return result == OV_CLIENT_NOT_CONNECTED || result == OV_COMMUNICATION_ERROR ? OV_OK : result;
}

// ---- the channel thread ---------------------------------------------------

void SubscriptionChannel::adopt(std::unique_ptr<transport::Stream>&& stream) {
  std::error_code error;
  watch_.assign(stream->fd(), error);
  if (error) return scheduleReconnect();
  stream_ = std::move(stream);
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    // From here on other threads can send; stream_ keeps ownership and writeStream_ only borrows.
    writeStream_ = stream_.get();
    ++generation_;
  }
  // Waits started from now on carry this connection's number, which tells them from those of
  // earlier ones.
  readGeneration_ = generation_;
  // Drops a partial frame of the previous connection, which would garble the first frame of this
  // one.
  assembler_.reset();
  // A successful connection starts the delays over from the configured value.
  reconnectDelayMs_ = std::max<uint32_t>(reconnectMs_, kMinReconnectMs);
  readMore();
}

void SubscriptionChannel::restore() {
  // Keeps the records unchanged during the replay. The ids used here are not put in waiting_, so
  // onFrame() discards their answers.
  std::lock_guard<std::mutex> lock(recordsMutex_);
  for (const auto& entry : records_) {
    // The answers are not awaited: the broker's verdicts were given before.
    if (!sendFrame(Operation::SubscriptionCreate, nextRequestId_++, createBody(entry.first, entry.second))) {
      return;
    }
    if (!entry.second.addresses.empty()) {
      sendFrame(Operation::SubscriptionAdd, nextRequestId_++, addressesBody(entry.first, entry.second.addresses));
    }
  }
}

void SubscriptionChannel::readMore() {
  // Each wait fires once, hence the new call after every drain.
  watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [this, generation = readGeneration_](const std::error_code& error) {
                      // A wait cancelled by lose() still runs its handler, with an error. Without
                      // this check it could tear down the connection made since.
                      if (generation != readGeneration_) return;
                      if (error) return lose();
                      onReadable();
                    });
}

void SubscriptionChannel::onReadable() {
  const auto drained = transport::drainFrames(*stream_, assembler_, frame_, [this](protocol::InFrame& frame) {
    onFrame(frame);
    return true;
  });
  if (drained == transport::Drained::Lost) return lose();
  readMore();
}

void SubscriptionChannel::onFrame(protocol::InFrame& frame) {
  if (frame.header.operation == Operation::Notify) return deliver(frame);
  if (frame.header.operation != Operation::Response) return;
  {
    std::lock_guard<std::mutex> lock(answersMutex_);
    if (waiting_.count(frame.header.requestId) == 0) return;
    answers_[frame.header.requestId] = frame.header.result;
  }
  answered_.notify_all();
}

void SubscriptionChannel::deliver(protocol::InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string_view id;
  uint32_t count = 0;
  // Every item takes at least its code and two value headers.
  if (!reader.getStringView(id) || !reader.getU32(count) || count > reader.remaining() / 28) return;
  // Held across the callbacks, which is what remove() relies on. A callback must therefore not
  // call create(), change() or remove(): they take this same non-recursive mutex.
  std::lock_guard<std::mutex> lock(recordsMutex_);
  auto it = records_.find(std::string(id));
  if (it == records_.end() || !it->second.callback) return;
  const NotifyCallback& callback = it->second.callback;
  // Consecutive items of one code make one batch.
  items_.clear();
  OvResult batchCode = OV_OK;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t code = 0;
    NotifyItem item;
    if (!reader.getI32(code) || ovIsBad(reader.getValue(item.data)) || ovIsBad(reader.getValue(item.info))) break;
    // Order is kept and codes are not gathered across gaps: items with codes 0, 0, 5, 0 give three
    // calls, with two, one and one item.
    if (!items_.empty() && code != batchCode) {
      callback(batchCode, items_);
      items_.clear();
    }
    batchCode = code;
    items_.push_back(std::move(item));
  }
  if (!items_.empty()) callback(batchCode, items_);
  items_.clear();
}

void SubscriptionChannel::lose() {
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    // Cleared before the waiting requests are failed below: a request registered too late for that
    // loop finds no stream to send on, instead of sleeping until its timeout.
    writeStream_ = nullptr;
    ++generation_;
  }
  ++readGeneration_;
  // release() cancels the wait without closing: the stream owns the descriptor.
  if (watch_.is_open()) watch_.release();
  // Only now, with writeStream_ cleared under its lock and the descriptor released, does nothing
  // else refer to the stream.
  stream_.reset();
  {
    std::lock_guard<std::mutex> lock(answersMutex_);
    for (uint64_t id : waiting_) answers_[id] = OV_COMMUNICATION_ERROR;
  }
  answered_.notify_all();
  bool anything;
  {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    // Without subscriptions there is nothing to restore; the next command connects by itself.
    anything = !records_.empty();
  }
  if (anything) scheduleReconnect();
}

void SubscriptionChannel::scheduleReconnect() {
  // With 100 ms configured, failed attempts wait 100, 200, 400 and so on to 3200, then 5000 each
  // time, as 6400 is capped. With 8000 configured it stays at 8000.
  const uint32_t delay = std::max<uint32_t>(reconnectDelayMs_, kMinReconnectMs);
  reconnectDelayMs_ = std::min<uint32_t>(delay * 2, std::max(kMaxReconnectMs, reconnectMs_.load()));
  transport::debugLog(
      "client", [&] { return "subscriptions of the client try to connect again in " + std::to_string(delay) + " ms"; });
  reconnectTimer_.expires_after(Ms(delay));
  reconnectTimer_.async_wait([this](const std::error_code& error) {
    if (!error) reconnect();
  });
}

void SubscriptionChannel::reconnect() {
  {
    // The timer may have expired just before ensureConnected() cancelled it; its handler then
    // still runs and must leave the new connection alone.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (writeStream_ != nullptr) return;
  }
  std::unique_ptr<transport::Stream> stream;
  std::string token;
  const OvResult result = connector_->connect(transport::PeerRole::Client, instance_,
                                              transport::deadlineIn(Ms(connector_->connectTimeoutMs())), stream, token);
  if (ovIsBad(result)) return scheduleReconnect();
  adopt(std::move(stream));
  restore();
}

}  // namespace orvane::client
