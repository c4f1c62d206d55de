#include "broker/router_lock.h"

#include "broker/broker_connection.h"

namespace orvane::broker {

namespace {

// A short spin before sleeping: the lock is held for microseconds, and a
// thread put to sleep costs another thread a wake-up to get it back.
constexpr int kSpins = 64;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

void RouterMutex::lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  bool taken = mutex_.try_lock();
  for (int i = 0; !taken && i < kSpins; ++i) {
    relax();
    taken = mutex_.try_lock();
  }
  if (!taken) mutex_.lock();
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void RouterMutex::unlock() {
  if (--depth_ != 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

RouterLock::~RouterLock() {
  if (mutex_.depth() != 1) {
    mutex_.unlock();
    return;
  }
  prepareDeferredIo();
  mutex_.unlock();
  startDeferredIo();
}

}  // namespace orvane::broker
