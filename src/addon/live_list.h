// A non-owning list of live objects of one kind: the systems of an
// environment, a system's clients and providers, a client's subscriptions.
// An object adds itself when it is made and removes itself when it is
// destroyed; the owner closes them all with takeAllNewestFirst(), which
// empties the list before the first close, so that whatever a closing object
// does to the list (remove itself, add another) never changes what is
// walked. JavaScript thread only.
#pragma once

#include <algorithm>
#include <vector>

namespace addon {

template <typename T>
class LiveList {
 public:
  LiveList() = default;
  LiveList(const LiveList&) = delete;
  LiveList& operator=(const LiveList&) = delete;

  void add(T* object) { objects_.push_back(object); }
  // Nothing happens for an object that is not listed (any more).
  void remove(T* object) { objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end()); }

  // Newest first, so that an object is closed before the ones that existed
  // when it was made.
  std::vector<T*> takeAllNewestFirst() {
    std::vector<T*> taken;
    taken.swap(objects_);
    std::reverse(taken.begin(), taken.end());
    return taken;
  }

 private:
  std::vector<T*> objects_;
};

}  // namespace addon
