// A child's link to the wrapped object that lists it (a Client or Provider
// to its OrvaneSystem, a Subscription to its Client). While it holds, the
// link keeps the owner's JavaScript object from being collected: a child
// that is still reachable (from the script, or from callbacks that
// middleware threads hold) must not lose the owner whose finalisation would
// end it without a word. The owner ends the link when it lets go of the
// child; the child ends it by its own destruction, or lets go of the object
// alone when it closes and only still needs to tell the owner of its end.
// JavaScript thread only.
#pragma once

#include <napi.h>

namespace addon {

template <typename Owner>
class OwnerLink {
 public:
  // Links to `owner` and holds its object; null ends the link.
  void set(Owner* owner) {
    owner_ = owner;
    if (owner != nullptr) {
      object_ = Napi::Persistent(owner->Value());
    } else {
      object_.Reset();
    }
  }
  // Keeps knowing the owner but no longer holds its object.
  void releaseObject() { object_.Reset(); }
  Owner* get() const { return owner_; }

 private:
  Owner* owner_ = nullptr;
  Napi::ObjectReference object_;
};

}  // namespace addon
