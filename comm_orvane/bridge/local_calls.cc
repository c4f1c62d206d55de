/*
 * Pairs the broker's answers with the calls waiting for them, by request id. start() sends a call
 * and files its callback in pending_; the reading thread comes back through onAnswer() and the
 * timer through expire(), and both finish in end(), where the first to remove the entry runs the
 * callback. mutex_ guards pending_ and early_ and is released before a callback runs, so a
 * callback may make further calls.
 */
#include "bridge/local_calls.h"

#include <poll.h>

#include "bridge/watch_window.h"

namespace orvane::bridge {

namespace {

PipelinedOperation nodeOperation(NodeOperation op) {
  switch (op) {
    case NodeOperation::Read:
      return PipelinedOperation::Read;
    case NodeOperation::Write:
      return PipelinedOperation::Write;
    case NodeOperation::Create:
      return PipelinedOperation::Create;
    case NodeOperation::Remove:
      return PipelinedOperation::Remove;
    case NodeOperation::Browse:
      return PipelinedOperation::Browse;
    case NodeOperation::Metadata:
      return PipelinedOperation::Metadata;
  }
  // Reached only by a value outside the enumeration, which is treated as a read.
  return PipelinedOperation::Read;
}

PipelinedOperation bulkOperation(NodeOperation op) {
  switch (op) {
    case NodeOperation::Read:
      return PipelinedOperation::BulkRead;
    case NodeOperation::Write:
      return PipelinedOperation::BulkWrite;
    case NodeOperation::Create:
      return PipelinedOperation::BulkCreate;
    case NodeOperation::Remove:
      return PipelinedOperation::BulkRemove;
    case NodeOperation::Browse:
      return PipelinedOperation::BulkBrowse;
    case NodeOperation::Metadata:
      return PipelinedOperation::BulkMetadata;
  }
  return PipelinedOperation::BulkRead;
}

// A sleep's length in poll(), after which the reading thread looks at
// stopping_ (and a lost connection at whether a send() made it again).
constexpr int kSleepMs = 100;

PipelinedAnswer failed(PipelinedOperation op, OvResult code) {
  PipelinedAnswer answer;
  answer.op = op;
  answer.result = code;
  return answer;
}

}  // namespace

LocalCalls::LocalCalls(OrvaneSystem& system, size_t capacity, uint32_t timeoutMs)
    : system_(system), capacity_(capacity), timeoutMs_(timeoutMs), timer_([this](uint64_t id) { expire(id); }) {}

LocalCalls::~LocalCalls() { stop(); }

OvResult LocalCalls::start(std::string& error) {
  const std::string remote = "ipc://?requestTimeout=" + std::to_string(timeoutMs_);
  client_.reset(system_.pipelineFactory()->createPipelinedClient(
      remote, [this](PipelinedAnswer&& answer) { onAnswer(std::move(answer)); }, true));
  if (!client_) {
    error = "cannot make a pipelined client of the local broker";
    return OV_FAILED;
  }
  stopping_ = false;
  timer_.start();
  // Started after the client is made, since the loop uses client_ without checking it.
  reader_ = std::thread([this] { readLoop(); });
  return OV_OK;
}

// The timer and the reading thread are stopped first, so neither is still ending calls when the
// rest are taken out and failed here.
void LocalCalls::stop() {
  timer_.stop();
  stopping_ = true;
  readerWake_.notify_all();
  if (reader_.joinable()) reader_.join();
  if (client_) client_->close();
  std::unordered_map<uint64_t, Pending> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(pending_);
    early_.clear();
  }
  for (auto& [id, pending] : left) {
    inFlight_.fetch_sub(1);
    // Pending does not keep the operation, so the answer says Read whatever the call was; expire()
    // does the same.
    pending.done(failed(PipelinedOperation::Read, OV_COMMUNICATION_ERROR));
  }
}

void LocalCalls::call(NodeOperation op, const std::string& address, const Variant* value, Done done) {
  const PipelinedOperation wire = nodeOperation(op);
  start(wire, done, [&](uint64_t& id) { return client_->send(wire, address, value, id); });
}

void LocalCalls::callBulk(NodeOperation op, const std::vector<BulkRequest>& requests, Done done) {
  const PipelinedOperation wire = bulkOperation(op);
  start(wire, done, [&](uint64_t& id) { return client_->sendBulk(wire, requests, id); });
}

template <typename Send>
void LocalCalls::start(PipelinedOperation op, Done& done, Send&& send) {
  // The place is taken before sending. With a capacity of 2, a third call sees 2, gives its place
  // back and is refused.
  if (inFlight_.fetch_add(1) >= capacity_) {
    inFlight_.fetch_sub(1);
    return done(failed(op, OV_TOO_MANY_OPERATIONS));
  }
  uint64_t id = 0;
  const OvResult sent = client_ ? send(id) : OV_CLIENT_NOT_CONNECTED;
  if (ovIsBad(sent)) {
    inFlight_.fetch_sub(1);
    return done(failed(op, sent));
  }
  // The window is opened before the wake, so the reading thread finds it open.
  keepWatching();
  readerWake_.notify_one();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  PipelinedAnswer answer;
  bool answered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The reading thread may get the answer before send() has returned the id here. Both sides
    // look and file under mutex_, so whichever comes second finds what the first one left.
    const auto early = early_.find(id);
    if (early != early_.end()) {
      answer = std::move(early->second.answer);
      early_.erase(early);
      answered = true;
    } else {
      pending_.emplace(id, Pending{std::move(done), deadline});
      // Added under mutex_, so end() cannot remove the timer entry before it exists.
      timer_.add(id, deadline);
    }
  }
  if (!answered) return;
  inFlight_.fetch_sub(1);
  done(std::move(answer));
}

void LocalCalls::onAnswer(PipelinedAnswer&& answer) {
  keepWatching();
  const uint64_t id = answer.requestId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.find(id) == pending_.end()) {
      const Clock::time_point now = Clock::now();
      // Old entries are cleared only when another unmatched answer arrives, which keeps early_
      // from growing without a thread of its own.
      for (auto it = early_.begin(); it != early_.end();)
        it = now - it->second.arrived > std::chrono::milliseconds(timeoutMs_) ? early_.erase(it) : std::next(it);
      early_.emplace(id, Early{std::move(answer), now});
      return;
    }
  }
  // The lock was released in between, so the timer may end the call first; end() then finds
  // nothing and this answer is dropped.
  end(id, std::move(answer));
}

void LocalCalls::expire(uint64_t id) {
  if (client_) client_->forget(id);
  end(id, failed(PipelinedOperation::Read, OV_TIMEOUT));
}

void LocalCalls::end(uint64_t id, PipelinedAnswer&& answer) {
  Done done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;  // ended already
    // Moved out so that it can run after the lock is released and the entry is gone.
    done = std::move(found->second.done);
    timer_.remove(id, found->second.deadline);
    pending_.erase(found);
  }
  // The place is freed before the callback runs, so a call made from inside it can use that place.
  inFlight_.fetch_sub(1);
  done(std::move(answer));
}

void LocalCalls::readLoop() {
  // The client's descriptor, asked for again only once the connection has
  // ended: the client's lock is not taken while watching, where a send()
  // on another thread would find it held and sleep.
  int fd = -1;
  while (!stopping_) {
    if (fd < 0) fd = client_->readableDescriptor();
    if (fd < 0) {
      // Down: the next send() connects again.
      std::unique_lock<std::mutex> lock(readerMutex_);
      // The notification is sent without readerMutex_ and can be missed; the time limit bounds the
      // delay that causes.
      readerWake_.wait_for(lock, std::chrono::milliseconds(kSleepMs));
      continue;
    }
    const bool watching = Clock::now().time_since_epoch().count() < watchUntil_.load(std::memory_order_relaxed);
    pollfd readable{fd, POLLIN, 0};
    // While watching, poll() returns at once and the thread yields; otherwise it sleeps up to
    // kSleepMs. Only 0, nothing to read, goes round again: a hang-up or an error goes on to
    // readAvailable().
    if (::poll(&readable, 1, watching ? 0 : kSleepMs) == 0) {
      if (watching) std::this_thread::yield();
      continue;
    }
    if (!client_->readAvailable()) {
      // Every call in flight has ended OV_COMMUNICATION_ERROR.
      client_->disconnect();
      fd = -1;
    }
  }
}

void LocalCalls::keepWatching() {
  // Relaxed order is enough: no other data depends on this time, and seeing it late costs at most
  // a sleep in poll(), which an answer ends anyway.
  watchUntil_.store((Clock::now() + kWatchWindow).time_since_epoch().count(), std::memory_order_relaxed);
}

}  // namespace orvane::bridge
