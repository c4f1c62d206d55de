/*
 * Starts and stops the loop; a stopped object can be started again once its thread has been
 * joined.
 */
#include "transport/io_thread.h"

namespace orvane::transport {

IoThread::~IoThread() { stop(); }

void IoThread::start() {
  if (thread_.joinable()) return;
  context_.restart();
  // Keeps run() from returning while no handler is queued.
  work_.emplace(context_.get_executor());
  thread_ = std::thread([this] {
    threadId_.store(std::this_thread::get_id());
    context_.run();
  });
}

void IoThread::stop() {
  work_.reset();
  context_.stop();
  if (!thread_.joinable() || inThisThread()) return;
  thread_.join();
  threadId_.store(std::thread::id());
}

}  // namespace orvane::transport
