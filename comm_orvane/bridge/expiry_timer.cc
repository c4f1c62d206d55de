#include "bridge/expiry_timer.h"

namespace orvane::bridge {

namespace {

// The thread's sleep while nothing is due; a deadline within it wakes it.
constexpr std::chrono::milliseconds kIdleSleep{1000};

}  // namespace

void ExpiryTimer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void ExpiryTimer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  clear();
}

void ExpiryTimer::add(uint64_t id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.emplace(deadline, id);
  if (deadline < sleepsUntil_) wake_.notify_one();
}

void ExpiryTimer::remove(uint64_t id, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.erase({deadline, id});
}

void ExpiryTimer::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlines_.clear();
}

void ExpiryTimer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    if (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      const uint64_t id = deadlines_.begin()->second;
      deadlines_.erase(deadlines_.begin());
      lock.unlock();
      expire_(id);
      lock.lock();
      continue;
    }
    sleepsUntil_ = deadlines_.empty() ? now + kIdleSleep : deadlines_.begin()->first;
    wake_.wait_until(lock, sleepsUntil_);
    // Busy meanwhile: every add() must wake it.
    sleepsUntil_ = Clock::time_point::max();
  }
}

}  // namespace orvane::bridge
