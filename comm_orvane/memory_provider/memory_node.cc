/*
 * Keeps the values in one ordered map keyed by full address, so everything below an address is a
 * contiguous run of keys sharing its prefix, and existence checks, browsing and removal are range
 * walks from lower_bound. Levels in between have no entry of their own: storing "a/b/c" makes "a"
 * and "a/b" known through their descendants alone. One mutex guards the map; changes reach the
 * sink while it is held, and answers that carry no stored value are sent after it is released.
 */
#include "memory_provider/memory_node.h"

#include <set>

namespace orvane::memory {

namespace {

// The trailing slash keeps siblings out: "a/b/" matches "a/b/c" but not "a/b-c". The empty address
// gives an empty prefix, which matches every key.
std::string childPrefix(const std::string& address) { return address.empty() ? address : address + "/"; }

}  // namespace

// A missing or "unknown" value is stored as "empty", so an entry made without data still reads
// back as a value.
OvResult MemoryNode::store(Variant& slot, const Variant* data) {
  if (data == nullptr || data->type() == VariantType::Unknown) return slot.setBuffer(VariantType::Empty, 0);
  return slot.assign(*data);
}

// lower_bound lands on the first key not less than the prefix; if that key lacks the prefix, no
// key has it.
bool MemoryNode::hasDescendants(const std::string& address) const {
  const std::string prefix = childPrefix(address);
  auto it = values_.lower_bound(prefix);
  return it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// The set is needed because a child can turn up twice: with "a/b", "a/b-c" and "a/b/d" stored, '-'
// sorts before '/', so "b" comes once as a value and again as a parent.
std::vector<std::string> MemoryNode::childrenOf(const std::string& address) const {
  const std::string prefix = childPrefix(address);
  std::set<std::string> names;
  auto it = values_.lower_bound(prefix);
  while (it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
    const size_t slash = it->first.find('/', prefix.size());
    std::string name =
        it->first.substr(prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    if (slash == std::string::npos) {
      ++it;
    } else {
      // Jump over the child's subtree: every key there starts with
      // prefix + name + '/', and '0' is the byte after '/'.
      it = values_.lower_bound(prefix + name + '0');
    }
    names.insert(std::move(name));
  }
  return {names.begin(), names.end()};
}

void MemoryNode::onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (values_.count(address) != 0) {
    lock.unlock();
    return callback(OV_ALREADY_EXISTS, nullptr);
  }
  // The slot is made before the value is stored, so a failed store has to erase it again or the
  // address would count as existing.
  Variant& slot = values_[address];
  const OvResult result = store(slot, data);
  if (ovIsBad(result)) {
    values_.erase(address);
    lock.unlock();
    return callback(result, nullptr);
  }
  // Sink and callback both get a pointer into the map, so the lock stays held until they return; a
  // callback that called this node would deadlock.
  if (sink_) sink_(address, OV_OK, &slot);
  callback(OV_OK, &slot);
}

void MemoryNode::onRemove(const std::string& address, const ResponseCallback& callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool existed = values_.erase(address) > 0;
  if (existed && sink_) sink_(address, OV_INVALID_ADDRESS, nullptr);
  const std::string prefix = childPrefix(address);
  auto it = values_.lower_bound(prefix);
  const bool hadChildren = it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  while (it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
    // The sink is told before the erase, which destroys the key it is given.
    if (sink_) sink_(it->first, OV_INVALID_ADDRESS, nullptr);
    it = values_.erase(it);
  }
  lock.unlock();
  callback(existed || hadChildren ? OV_OK : OV_INVALID_ADDRESS, nullptr);
}

void MemoryNode::onBrowse(const std::string& address, const ResponseCallback& callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The root can be browsed even while nothing is stored; a value without children answers with an
  // empty array.
  if (address != root_ && values_.count(address) == 0 && !hasDescendants(address)) {
    lock.unlock();
    return callback(OV_INVALID_ADDRESS, nullptr);
  }
  const std::vector<std::string> names = childrenOf(address);
  lock.unlock();
  Variant answer;
  const OvResult result = answer.setArrayOfStrings(names);
  callback(result, ovIsGood(result) ? &answer : nullptr);
}

void MemoryNode::onRead(const std::string& address, const Variant*, const ResponseCallback& callback) {
  // Answered under the lock: the callback sends the stored value without a
  // copy and never calls back into this node.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(address);
  if (it == values_.end()) return callback(OV_INVALID_ADDRESS, nullptr);
  callback(OV_OK, &it->second);
}

void MemoryNode::onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = values_.find(address);
  if (it == values_.end()) {
    lock.unlock();
    return callback(OV_INVALID_ADDRESS, nullptr);
  }
  // Built aside first, so a failed store leaves the old value in place and the sink uninformed.
  Variant written;
  OvResult result = store(written, data);
  if (ovIsGood(result)) {
    it->second = std::move(written);
    if (sink_) sink_(address, OV_OK, &it->second);
  }
  lock.unlock();
  callback(result, nullptr);
}

void MemoryNode::onMetadata(const std::string& address, const ResponseCallback& callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool known = address == root_ || values_.count(address) != 0 || hasDescendants(address);
  lock.unlock();
  callback(known ? OV_UNSUPPORTED : OV_INVALID_ADDRESS, nullptr);
}

// Counts stored values only, not the levels implied by longer addresses.
size_t MemoryNode::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.size();
}

}  // namespace orvane::memory
