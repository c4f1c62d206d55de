// The lock that makes the broker's routing state (the router and all it
// holds, and the session state of every connection) one thread's at a
// time, while the connections' reads and writes run on several event-loop
// threads (io_threads.h) outside it.
//
// RouterMutex is recursive, so that a handler that already holds it can
// call code that takes it again (a local node detached from inside its own
// call). RouterLock also starts the socket operations that the locked
// section asked for (BrokerConnection::deferRead, deferWrite): they are
// prepared while the lock is held and started once the outermost lock is
// released, so that no system call runs under the lock.
//
// Threading: any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace orvane::broker {

class RouterMutex {
 public:
  RouterMutex() = default;
  RouterMutex(const RouterMutex&) = delete;
  RouterMutex& operator=(const RouterMutex&) = delete;

  void lock();
  void unlock();
  bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Levels of lock() this thread holds; 0 when it holds none.
  unsigned depth() const { return heldByThisThread() ? depth_ : 0; }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // owner's only
};

class RouterLock {
 public:
  explicit RouterLock(RouterMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RouterLock();
  RouterLock(const RouterLock&) = delete;
  RouterLock& operator=(const RouterLock&) = delete;

 private:
  RouterMutex& mutex_;
};

}  // namespace orvane::broker
