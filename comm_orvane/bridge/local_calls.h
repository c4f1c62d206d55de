// The exporter's calls into the local broker: many in flight on one
// pipelined connection, sent from the NATS subscription's thread without
// waiting, so that a slow node holds up no other request and no worker
// thread stands between NATS and the broker. The answers are read by a
// thread of this class, which watches the connection for a while after
// each call and answer (watch_window.h) and sleeps in poll() otherwise. Each call ends
// exactly once: with the broker's answer (on that thread), OV_TIMEOUT after
// the local timeout (on the timer's thread), the connection's failure, or
// at once when it cannot be sent or too many are in flight.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bridge/expiry_timer.h"
#include "bridge/subject_mapping.h"
#include "middleware/i_pipelined_client.h"
#include "middleware/orvane_system.h"

namespace orvane::bridge {

class LocalCalls {
 public:
  using Done = std::function<void(PipelinedAnswer&& answer)>;

  // At most `capacity` calls in flight; the others end OV_TOO_MANY_OPERATIONS.
  LocalCalls(OrvaneSystem& system, size_t capacity, uint32_t timeoutMs);
  ~LocalCalls();
  LocalCalls(const LocalCalls&) = delete;
  LocalCalls& operator=(const LocalCalls&) = delete;

  OvResult start(std::string& error);
  // Calls still in flight end with OV_COMMUNICATION_ERROR.
  void stop();

  // `value` is the request's argument, or null for none.
  void call(NodeOperation op, const std::string& address, const Variant* value, Done done);
  void callBulk(NodeOperation op, const std::vector<BulkRequest>& requests, Done done);

 private:
  using Clock = ExpiryTimer::Clock;
  struct Pending {
    Done done;
    Clock::time_point deadline;
  };

  // Sends with `send`, which gives the request's id; ends `done` at once
  // when that fails.
  template <typename Send>
  void start(PipelinedOperation op, Done& done, Send&& send);
  void onAnswer(PipelinedAnswer&& answer);
  void end(uint64_t id, PipelinedAnswer&& answer);
  void expire(uint64_t id);
  void readLoop();
  // The reading thread watches the connection a while longer: an answer
  // is due, or another may follow.
  void keepWatching();

  OrvaneSystem& system_;
  const size_t capacity_;
  const uint32_t timeoutMs_;
  std::atomic<size_t> inFlight_{0};
  std::mutex mutex_;
  std::unordered_map<uint64_t, Pending> pending_;
  struct Early {
    PipelinedAnswer answer;
    Clock::time_point arrived;
  };
  // Answers that came before their send() had returned the id; and, rarely,
  // one that came as its call timed out, dropped once older than a timeout.
  std::unordered_map<uint64_t, Early> early_;
  ExpiryTimer timer_;
  std::unique_ptr<IPipelinedClient> client_;
  std::atomic<bool> stopping_{false};
  std::atomic<Clock::rep> watchUntil_{0};
  // Wakes the reading thread while the connection is down and a send()
  // has made it again.
  std::mutex readerMutex_;
  std::condition_variable readerWake_;
  std::thread reader_;
};

}  // namespace orvane::bridge
