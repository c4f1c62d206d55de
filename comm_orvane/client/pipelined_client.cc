/*
 * Writes request frames without waiting and matches the answers to them later. send() and
 * sendBulk() encode into the shared prefix_, sendLocked() writes the frame and records its id in
 * inFlight_, and deliver() takes that record out again to know how to decode the answer. The
 * reading side has two drivers above the same deliverFrames(): readLoop() on its own thread, or
 * readAvailable() called by the owner. When a stream ends, failInFlight() answers what is left.
 * The sink is called with mutex_ released.
 */
#include "client/pipelined_client.h"

#include <algorithm>
#include <chrono>

#include "client/request_bodies.h"
#include "protocol/body_reader.h"
#include "protocol/limits.h"
#include "transport/auth_token.h"
#include "transport/debug_log.h"

namespace orvane::client {

using protocol::FrameHeader;
using protocol::Operation;
using Ms = std::chrono::milliseconds;

namespace {

Operation wireOperation(PipelinedOperation op) {
  switch (op) {
    case PipelinedOperation::Read:
      return Operation::Read;
    case PipelinedOperation::Write:
      return Operation::Write;
    case PipelinedOperation::Create:
      return Operation::Create;
    case PipelinedOperation::Remove:
      return Operation::Remove;
    case PipelinedOperation::Browse:
      return Operation::Browse;
    case PipelinedOperation::Metadata:
      return Operation::Metadata;
    case PipelinedOperation::BulkRead:
      return Operation::BulkRead;
    case PipelinedOperation::BulkWrite:
      return Operation::BulkWrite;
    case PipelinedOperation::BulkCreate:
      return Operation::BulkCreate;
    case PipelinedOperation::BulkRemove:
      return Operation::BulkRemove;
    case PipelinedOperation::BulkBrowse:
      return Operation::BulkBrowse;
    case PipelinedOperation::BulkMetadata:
      return Operation::BulkMetadata;
    case PipelinedOperation::Ping:
      return Operation::Ping;
  }
  // Reached for a value outside the enumerators; the switch has no default, so a compiler can warn
  // when a new operation lacks its case.
  return Operation::Invalid;
}

// A read that waits for the next bytes; woken early by shutdown().
constexpr Ms kReadWait{60 * 60 * 1000};

}  // namespace

PipelinedClient::PipelinedClient(transport::ConnectorPtr connector, ClientSettings settings, AnswerSink sink,
                                 bool ownerReads)
    : connector_(std::move(connector)),
      settings_(std::move(settings)),
      sink_(std::move(sink)),
      instance_(transport::newInstanceId()),
      reconnectDelayMs_(std::max(settings_.reconnectMs, kMinReconnectMs)) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The result is dropped on purpose: a client may start without a broker. The reader thread, or
    // the next send(), tries again.
    connectLocked();
  }
  if (!ownerReads) reader_ = std::thread([this] { readLoop(); });
}

PipelinedClient::~PipelinedClient() { close(); }

void PipelinedClient::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ && !reader_.joinable() && stream_ == nullptr) return;
    // Set under the lock so that a reader about to wait in waitBeforeReconnect() cannot miss it.
    // The shutdown ends a read in progress, and the lock is released before the join because
    // readLoop() needs it to finish.
    closing_ = true;
    if (stream_ != nullptr) stream_->shutdown();
  }
  wake_.notify_all();
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stream_.reset();
  inFlight_.clear();
}

// Runs with mutex_ held, so other calls on this client wait for as long as the attempt takes. A
// plain failure to reach the broker becomes OV_CLIENT_NOT_CONNECTED and clears an earlier refusal;
// a refusal is kept for getConnectionStatus() and sendLocked(). The token of the last good
// connection stays until another replaces it.
OvResult PipelinedClient::connectLocked() {
  const transport::Deadline deadline = transport::deadlineIn(Ms(connector_->connectTimeoutMs()));
  std::unique_ptr<transport::Stream> stream;
  std::string token;
  OvResult result = connector_->connect(transport::PeerRole::Client, instance_, deadline, stream, token);
  if (result == OV_TIMEOUT || result == OV_COMMUNICATION_ERROR) result = OV_CLIENT_NOT_CONNECTED;
  refusal_ = ovIsRefusal(result) ? result : OV_OK;
  if (ovIsGood(result)) {
    stream_ = std::move(stream);
    authToken_ = std::move(token);
  }
  return result;
}

OvResult PipelinedClient::send(PipelinedOperation op, const std::string& address, const Variant* value,
                               uint64_t& requestId) {
  if (protocol::addressTooLong(address)) return OV_LIMIT_MAX;
  std::lock_guard<std::mutex> lock(mutex_);
  if (op == PipelinedOperation::Ping) {
    // A ping's body would be read as an idle limit: it has none.
    prefix_.clear();
    return sendLocked(op, prefix_, {}, 0, requestId);
  }
  // The tail refers to the caller's value, which must stay unchanged until send() returns; the
  // write is finished by then.
  const protocol::ValueBytes tail = writeNodeRequest(prefix_, address, value);
  return sendLocked(op, prefix_, tail, 0, requestId);
}

OvResult PipelinedClient::sendBulk(PipelinedOperation op, const std::vector<BulkRequest>& requests,
                                   uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const OvResult written = writeBulkRequest(prefix_, requests);
  if (ovIsBad(written)) return written;
  // The values are already in prefix_, so there is no tail. The entry count is kept to check the
  // answer against.
  return sendLocked(op, prefix_, {}, requests.size(), requestId);
}

OvResult PipelinedClient::sendLocked(PipelinedOperation op, const std::vector<uint8_t>& prefix,
                                     protocol::ValueBytes tail, size_t bulkCount, uint64_t& requestId) {
  if (closing_) return OV_CLIENT_NOT_CONNECTED;
  if (broken_) return OV_CLIENT_NOT_CONNECTED;
  if (stream_ == nullptr) {
    // Refused: the reader tries again with back-off; calls get the verdict.
    if (ovIsBad(refusal_)) return refusal_;
    const OvResult connected = connectLocked();
    if (ovIsBad(connected)) return connected;
    // Ends the reader's back-off wait so that it starts on this stream now; otherwise the answer
    // would lie unread until the delay ran out.
    wake_.notify_all();
  }
  FrameHeader header;
  header.operation = wireOperation(op);
  header.requestId = nextRequestId_++;
  const uint64_t bodySize = prefix.size() + tail.size;
  // Checked before a byte is written, so the connection stays usable. The id is used up all the
  // same, which does no harm: ids need to be distinct, not consecutive.
  if (bodySize > protocol::kMaxBodySize) return OV_LIMIT_MAX;
  header.bodySize = static_cast<uint32_t>(bodySize);
  uint8_t headerBytes[protocol::kHeaderSize];
  protocol::encodeHeader(header, headerBytes);
  iovec pieces[3] = {{headerBytes, protocol::kHeaderSize},
                     {const_cast<uint8_t*>(prefix.data()), prefix.size()},
                     {const_cast<void*>(tail.data), static_cast<size_t>(tail.size)}};
  const OvResult written =
      stream_->writeAll(pieces, tail.size > 0 ? 3 : 2, transport::deadlineIn(Ms(settings_.requestTimeoutMs)));
  if (ovIsBad(written)) {
    // A frame cut short leaves the stream out of step: the reader ends it.
    stream_->shutdown();
    return OV_CLIENT_NOT_CONNECTED;
  }
  // Recording after the write is early enough, because deliver() needs mutex_ to look the id up
  // and it is still held here. A failed write returns above without a record, so the return value
  // is that request's one and only report. Once the lock is released, the sink may get the answer
  // even before the caller has seen requestId.
  inFlight_.emplace(header.requestId, InFlight{op, bulkCount});
  requestId = header.requestId;
  return OV_OK;
}

void PipelinedClient::forget(uint64_t requestId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown id is ignored. deliver() removes the record before it calls the sink, so an answer
  // already on its way can still arrive after this returns.
  inFlight_.erase(requestId);
}

bool PipelinedClient::isConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a failed write the stream is shut down but still held until the reading side lets go of
  // it, so the pointer alone does not prove a connection.
  return stream_ != nullptr && stream_->isOpen();
}

OvResult PipelinedClient::getConnectionStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stream_ != nullptr && stream_->isOpen()) return OV_OK;
  return ovIsBad(refusal_) ? refusal_ : OV_CLIENT_NOT_CONNECTED;
}

std::string PipelinedClient::getAuthToken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return authToken_;
}

// Doubles the delay for the next round: from 100 ms it goes 100, 200, 400, 800, 1600, 3200 and
// then stays at 5000. A configured delay above kMaxReconnectMs is its own cap, so 8000 stays 8000.
// The wait releases mutex_, which lets send() connect meanwhile.
void PipelinedClient::waitBeforeReconnect(std::unique_lock<std::mutex>& lock) {
  const uint32_t delay = reconnectDelayMs_;
  reconnectDelayMs_ = std::min(delay * 2, std::max(kMaxReconnectMs, settings_.reconnectMs));
  // Woken early by close(), or by a send() that connected.
  wake_.wait_for(lock, Ms(delay), [this] { return closing_ || stream_ != nullptr; });
}

void PipelinedClient::readLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!closing_) {
    if (stream_ == nullptr) {
      waitBeforeReconnect(lock);
      if (closing_) break;
      // Asked again because a send() may have connected during the wait; a second connection would
      // replace the one its request went out on.
      if (stream_ == nullptr && ovIsBad(connectLocked())) continue;
    }
    reconnectDelayMs_ = std::max(settings_.reconnectMs, kMinReconnectMs);
    transport::Stream* stream = stream_.get();
    // Part of a frame from the previous connection must not be joined to the first bytes of this
    // one.
    assembler_.reset();
    // deliver() takes mutex_, and the read can block for long, so neither may happen with the lock
    // held.
    lock.unlock();
    readFrames(*stream);
    lock.lock();
    if (closing_) break;
    transport::debugLog("client", [] { return std::string("pipelined client lost its broker"); });
    // No writer holds the stream: they write under the lock.
    stream_.reset();
    // failInFlight() takes the lock itself and calls the sink, which may want to send again.
    lock.unlock();
    failInFlight();
    lock.lock();
  }
}

void PipelinedClient::readFrames(transport::Stream& stream) {
  for (;;) {
    size_t got = 0;
    const OvResult result =
        stream.readSome(assembler_.writable(), 1, assembler_.writableSize(), transport::deadlineIn(kReadWait), got);
    // An hour without data is no failure, so the wait starts over. A timeout that did bring bytes
    // is handled below like a normal read.
    if (result == OV_TIMEOUT && got == 0) continue;
    if (ovIsBad(result) && result != OV_TIMEOUT) return;
    assembler_.commit(got);
    if (!deliverFrames()) return;
  }
}

bool PipelinedClient::deliverFrames() {
  for (;;) {
    const protocol::FrameAssembler::Next next = assembler_.next(frame_);
    if (next == protocol::FrameAssembler::Next::NeedMore) return true;
    if (next == protocol::FrameAssembler::Next::Malformed) return false;
    deliver(frame_);
  }
}

int PipelinedClient::readableDescriptor() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A broken stream still exists but reports no descriptor, since there is nothing more to read
  // from it.
  return stream_ != nullptr && !broken_ ? stream_->fd() : -1;
}

bool PipelinedClient::readAvailable() {
  transport::Stream* stream = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_ == nullptr || broken_ || closing_) return false;
    stream = stream_.get();
  }
  // Only disconnect() and close(), both the owner's and never from the
  // sink, let go of the stream.
  for (;;) {
    size_t got = 0;
    const OvResult result = stream->readAvailable(assembler_.writable(), assembler_.writableSize(), got);
    // Everything that had arrived is handled, and the owner can go back to watching the
    // descriptor. A false result means that disconnect() is due.
    if (result == OV_WOULD_BLOCK) return true;
    if (ovIsGood(result)) {
      assembler_.commit(got);
      if (deliverFrames()) continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The stream is shut down but not destroyed: destroying it would free the descriptor number
      // for reuse while the owner may still watch it. Until disconnect() clears the flag,
      // sendLocked() refuses to send.
      broken_ = true;
      stream->shutdown();
    }
    transport::debugLog("client", [] { return std::string("pipelined client lost its broker"); });
    failInFlight();
    return false;
  }
}

void PipelinedClient::disconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_.reset();
  broken_ = false;
  assembler_.reset();
}

void PipelinedClient::deliver(protocol::InFrame& frame) {
  InFlight request{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = inFlight_.find(frame.header.requestId);
    // Forgotten (timed out or abandoned by the caller): dropped.
    if (it == inFlight_.end()) return;
    // Copied and erased in one locked step, so that failInFlight() cannot answer the same request
    // again.
    request = it->second;
    inFlight_.erase(it);
  }
  PipelinedAnswer answer;
  answer.requestId = frame.header.requestId;
  answer.op = request.op;
  const FrameHeader& header = frame.header;
  if (request.op == PipelinedOperation::Ping) {
    answer.result = header.operation == Operation::Pong ? header.result : OV_COMM_PROTOCOL_ERROR;
  } else if (isBulk(request.op)) {
    answer.result = readBulkAnswer(header, frame.body, request.bulkCount, answer.bulk);
  } else if (header.operation != Operation::Response) {
    answer.result = OV_COMM_PROTOCOL_ERROR;
  } else {
    answer.result = header.result;
    // A body too short for a value header means an answer without a value, as for a write; the
    // broker's code then stands alone. A value that fails to decode replaces that code with the
    // decoding error.
    if (frame.body.size() >= protocol::kValueHeaderSize) {
      protocol::BodyReader reader(frame.body.data(), frame.body.size());
      const OvResult decoded = reader.getValue(answer.value);
      if (ovIsBad(decoded)) answer.result = decoded;
    }
  }
  sink_(std::move(answer));
}

void PipelinedClient::failInFlight() {
  std::unordered_map<uint64_t, InFlight> lost;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the table first gives each request one failure and lets the sink send new requests
    // while this loop runs, as they go into a different map. The order of the reports is
    // unspecified.
    lost.swap(inFlight_);
  }
  for (const auto& [id, request] : lost) {
    PipelinedAnswer answer;
    answer.requestId = id;
    answer.op = request.op;
    answer.result = OV_COMMUNICATION_ERROR;
    sink_(std::move(answer));
  }
}

}  // namespace orvane::client
