// Ends requests that get no answer in time, on one thread of its own.
// Requests of one kind share one timeout, so a new deadline is rarely the
// earliest: the thread sleeps until the earliest (or a while when there is
// none) and is woken only for an earlier one, not once per request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace orvane::bridge {

class ExpiryTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // `expire` runs on the timer's thread, without its lock; it may find the
  // request already ended.
  explicit ExpiryTimer(std::function<void(uint64_t id)> expire) : expire_(std::move(expire)) {}
  ~ExpiryTimer() { stop(); }
  ExpiryTimer(const ExpiryTimer&) = delete;
  ExpiryTimer& operator=(const ExpiryTimer&) = delete;

  void start();
  // Joins the thread; what is still due is dropped.
  void stop();

  void add(uint64_t id, Clock::time_point deadline);
  void remove(uint64_t id, Clock::time_point deadline);
  void clear();

 private:
  void run();

  const std::function<void(uint64_t)> expire_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::pair<Clock::time_point, uint64_t>> deadlines_;
  Clock::time_point sleepsUntil_ = Clock::time_point::max();  // the thread's wake-up, while it waits
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::bridge
