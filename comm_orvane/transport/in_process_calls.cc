/*
 * Keeps the provider's handler behind a shared pointer that call() copies under the lock, so
 * withdraw() can drop it while a call still runs on its copy.
 */
#include "transport/in_process_calls.h"

namespace orvane::transport {

void InProcessCalls::serve(Handler handler) {
  auto served = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(served);
}

void InProcessCalls::withdraw() {
  // Declared before the lock, so it is released after the mutex.
  std::shared_ptr<const Handler> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  gone = std::move(handler_);
}

bool InProcessCalls::call(protocol::Operation op, const std::string& address, const Variant* value,
                          const ResponseCallback& respond) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
  }
  return handler != nullptr && (*handler)(op, address, value, respond);
}

}  // namespace orvane::transport
