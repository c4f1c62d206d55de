/*
 * Decides whether a new TCP connection may join those that have not logged in, and drops older
 * ones to make room. admit() checks spare descriptors, the count for the address and the total, in
 * that order. The queue in order of arrival, the index by id and the counts per address describe
 * the same connections, so they must change together, as they do in admit() and forget().
 */
#include "broker/connection_admission.h"

#include <dirent.h>
#include <sys/resource.h>

#include "broker/broker_connection.h"
#include "broker/log_text.h"

namespace orvane::broker {
namespace {

// Counting the open descriptors reads a directory of as many entries, so
// far from the limit it is done at most this often, and connections taken
// meanwhile are added.
constexpr std::chrono::milliseconds kRecountEvery(100);

// Open descriptors of this process; 0 when they cannot be counted.
size_t countOpenDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count > 0 ? count - 1 : 0;  // not the directory's own descriptor
}

size_t descriptorLimit() {
  // SIZE_MAX stands for no limit, and also for one that cannot be read; the descriptor check then
  // passes without counting.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace

ConnectionAdmission::ConnectionAdmission(const BrokerOptions& options, BrokerCounters& counters)
    : options_(options), counters_(counters) {}

bool ConnectionAdmission::descriptorsToSpare() {
  const size_t limit = descriptorLimit();
  if (limit == SIZE_MAX) return true;
  const size_t reserve = options_.tcpDescriptorReserve;
  const auto now = std::chrono::steady_clock::now();
  // Near the limit every connection is counted afresh: others of this
  // process may have opened descriptors since.
  if (now - countedAt_ >= kRecountEvery || descriptorsCounted_ + admittedSinceCount_ + 2 * reserve > limit) {
    descriptorsCounted_ = countOpenDescriptors();
    admittedSinceCount_ = 0;
    countedAt_ = now;
  }
  return descriptorsCounted_ + admittedSinceCount_ + reserve <= limit;
}

size_t ConnectionAdmission::pendingFrom(const std::string& address) const {
  const auto found = perAddress_.find(address);
  return found == perAddress_.end() ? 0 : found->second;
}

bool ConnectionAdmission::admit(const std::shared_ptr<BrokerConnection>& connection) {
  const std::string& address = connection->stream().peerName();
  // Each limit that is reached costs one older connection, and a drop for one limit also counts
  // for the next: with 256 of 256 pending and descriptors short, the first drop leaves 255 and the
  // total passes. If nothing can be dropped, the new connection is refused.
  const bool room = (descriptorsToSpare() || dropOldest(nullptr)) &&
                    (pendingFrom(address) < options_.maxPendingTcpConnectionsPerAddress || dropOldest(&address)) &&
                    (pending_.size() < options_.maxPendingTcpConnections || dropOldest(nullptr));
  if (!room) {
    increment(counters_.pendingTcpDropped);
    return false;
  }
  pending_.push_back({connection->id(), address, connection});
  // The stored iterator must stay valid while other entries are added and erased.
  byId_[connection->id()] = std::prev(pending_.end());
  ++perAddress_[address];
  ++admittedSinceCount_;
  return true;
}

void ConnectionAdmission::onLoginStarted(uint64_t id) {
  const auto found = byId_.find(id);
  if (found != byId_.end()) found->second->loginStarted = true;
}

void ConnectionAdmission::forget(uint64_t id) {
  const auto found = byId_.find(id);
  // Unknown ids are ignored, so forgetting a connection that was already dropped does nothing.
  if (found == byId_.end()) return;
  const Queue::iterator entry = found->second;
  const auto count = perAddress_.find(entry->address);
  if (--count->second == 0) perAddress_.erase(count);
  byId_.erase(found);
  pending_.erase(entry);
}

bool ConnectionAdmission::dropOldest(const std::string* address) {
  Queue::iterator victim = pending_.end();
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (address != nullptr && it->address != *address) continue;
    // The oldest connection whose login has not started goes first. If all candidates have started
    // theirs, the oldest of them is taken: of A (started), B and C it is B.
    if (!it->loginStarted) {
      victim = it;
      break;
    }
    if (victim == pending_.end()) victim = it;
  }
  if (victim == pending_.end()) return false;
  // The pointer and the id are taken before forget() erases the entry they come from. Closing
  // comes last, when the books no longer list the connection.
  std::shared_ptr<BrokerConnection> dropped = victim->connection.lock();
  const uint64_t id = victim->id;
  forget(id);
  increment(counters_.pendingTcpDropped);
  options_.log.write(LogLevel::Warning,
                     [&] { return connectionName(id) + ": dropped to make room, the oldest not logged in"; });
  if (dropped != nullptr) dropped->close();
  return true;
}

}  // namespace orvane::broker
