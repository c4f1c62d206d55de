// One thread running an Asio event loop: the middleware thread of a client,
// a provider or the broker.
//
// stop() ends the loop and joins the thread; called on the loop's own thread
// it only ends the loop (the owner joins later, from another thread, or the
// destructor detaches nothing: it joins). Handlers still queued when the
// loop ends are destroyed without running.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <optional>
#include <thread>

namespace orvane::transport {

class IoThread {
 public:
  IoThread() = default;
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;
  ~IoThread();

  asio::io_context& context() { return context_; }
  void start();
  void stop();
  bool running() const { return thread_.joinable(); }
  bool inThisThread() const { return std::this_thread::get_id() == threadId_.load(); }

 private:
  asio::io_context context_{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
};

}  // namespace orvane::transport
