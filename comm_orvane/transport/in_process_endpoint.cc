/*
 * Lets a connection attempt reach a broker of the same process by looking up its socket path in a
 * process-wide registry. The connecting thread makes the channel and keeps the peer end, while the
 * broker end is posted to the broker's executor and handed to its accept function. The registry
 * mutex covers only the path map, and each endpoint's own mutex its open state, so an endpoint
 * withdrawn after a lookup stays alive and yields null once closed.
 */
#include "transport/in_process_endpoint.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <map>

#include "transport/debug_log.h"
#include "transport/handshake.h"
#include "transport/in_process_stream.h"

namespace orvane::transport {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<InProcessEndpoint>> endpoints;
  // A child made by fork() inherits the entries but not the brokers' threads.
  pid_t owner = ::getpid();
};

Registry& registry() {
  // Never destroyed: brokers and peers may still look it up during exit.
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::unique_ptr<Stream> InProcessEndpoint::connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return nullptr;
  InProcessPair pair = makeInProcessPair(executor_);
  // The posted step owns both the endpoint and the broker end; bytes the peer writes before it
  // runs wait in the channel.
  asio::post(executor_, [self = shared_from_this(), stream = std::move(pair.broker)]() mutable {
    self->adopt(std::move(stream));
  });
  return std::move(pair.peer);
}

void InProcessEndpoint::adopt(std::unique_ptr<InProcessPeerStream> stream) {
  // Held while accept_ runs, so the accept function must not call connect() or close() on this
  // endpoint.
  std::lock_guard<std::mutex> lock(mutex_);
  // Too late: dropping the broker end closes the channel, and the peer's hello fails.
  if (open_) accept_(std::move(stream));
}

void InProcessEndpoint::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  accept_ = nullptr;
}

void publishInProcessBroker(const std::string& socketPath, std::shared_ptr<InProcessEndpoint> endpoint) {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.endpoints[socketPath] = std::move(endpoint);
}

void withdrawInProcessBroker(const std::string& socketPath, const InProcessEndpoint* endpoint) {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  const auto found = all.endpoints.find(socketPath);
  // A newer endpoint published under the same path replaces the entry, and a late withdrawal of
  // the old one must not remove it.
  if (found != all.endpoints.end() && found->second.get() == endpoint) all.endpoints.erase(found);
}

std::shared_ptr<InProcessEndpoint> findInProcessBroker(const std::string& socketPath) {
  Registry& all = registry();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (all.owner != ::getpid()) return nullptr;
  const auto found = all.endpoints.find(socketPath);
  return found == all.endpoints.end() ? nullptr : found->second;
}

OvResult InProcessConnector::connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                                     std::string& token) const {
  const std::shared_ptr<InProcessEndpoint> endpoint = findInProcessBroker(socketPath_);
  std::unique_ptr<Stream> stream = endpoint != nullptr ? endpoint->connect() : nullptr;
  if (stream == nullptr) return socket_->connect(role, instance, deadline, out, token);
  const OvResult result =
      performHello(*stream, role, instance, login_.user.empty() ? nullptr : &login_, deadline, token);
  // A failed hello leaves `out` untouched and is not retried over the socket; the channel closes
  // when `stream` is destroyed on return.
  if (ovIsGood(result)) out = std::move(stream);
  debugLog(roleName(role), [&] {
    return std::string(roleName(role)) + (ovIsGood(result) ? " connected to" : " refused by") +
           " the broker of this process at ipc://" + socketPath_ +
           (ovIsGood(result) ? "" : std::string(" (") + ovResultName(result) + ")");
  });
  return result;
}

}  // namespace orvane::transport
