/*
 * Carries a request straight to a provider's node as a function call. The provider installs a
 * handler with serve() and takes it away with withdraw(); call() runs whichever handler is set at
 * that moment and reports false when there is none. callNodeOperation turns the operation code
 * into the matching node method.
 */
#include "broker/in_process_calls.h"

namespace orvane::broker {

bool callNodeOperation(IProviderNode& node, protocol::Operation op, const std::string& address, const Variant* value,
                       const ResponseCallback& respond) {
  using protocol::Operation;
  try {
    switch (op) {
      case Operation::Create:
        node.onCreate(address, value, respond);
        break;
      case Operation::Remove:
        node.onRemove(address, respond);
        break;
      case Operation::Browse:
        node.onBrowse(address, respond);
        break;
      case Operation::Read:
        node.onRead(address, value, respond);
        break;
      case Operation::Write:
        node.onWrite(address, value, respond);
        break;
      default:
        node.onMetadata(address, respond);
        break;
    }
  } catch (...) {
    // The exception ends here as an answer, so it does not unwind into the thread that made the
    // call.
    respond(OV_FAILED, nullptr);
  }
  return true;
}

void InProcessCalls::serve(Handler handler) {
  auto served = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(served);
}

void InProcessCalls::withdraw() {
  // Declared before the lock, so it is destroyed after the mutex is released: if this is the last
  // reference, the handler's captures are not torn down under the lock.
  std::shared_ptr<const Handler> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  gone = std::move(handler_);
}

bool InProcessCalls::call(protocol::Operation op, const std::string& address, const Variant* value,
                          const ResponseCallback& respond) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy keeps the handler alive while it runs, even if withdraw() or serve() replaces it
    // meanwhile.
    handler = handler_;
  }
  return handler != nullptr && (*handler)(op, address, value, respond);
}

}  // namespace orvane::broker
