// A bounded queue between one producer thread and a pool of workers. A
// worker that has just finished a job watches the queue for a short while
// (watch_window.h) before it sleeps: a request that follows its reply
// closely is then taken without waking a sleeping thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "bridge/watch_window.h"

namespace orvane::bridge {

template <typename Job>
class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}

  // False when full or closed, leaving `job` with the caller, who answers
  // it as refused.
  bool push(Job&& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || jobs_.size() >= capacity_) return false;
      jobs_.push_back(std::move(job));
      queued_.store(jobs_.size(), std::memory_order_release);
    }
    ready_.notify_one();
    return true;
  }

  // Nothing once closed and drained.
  std::optional<Job> pop() {
    const auto until = std::chrono::steady_clock::now() + kWatchWindow;
    while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    queued_.store(jobs_.size(), std::memory_order_release);
    return job;
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::atomic<size_t> queued_{0};  // jobs_.size(), read without the lock
};

}  // namespace orvane::bridge
