// A child's link to the OrvaneSystem that lists it. The link holds the
// system's JavaScript object, so that a Client or Provider that is still
// reachable (from the script, or from the node callbacks that a provider's
// thread-safe functions hold) keeps its system, and with it the middleware
// system that made the child, from being collected. The system ends the
// link when it lets go of the child (stop, environment teardown); the child
// ends it by its own destruction. JavaScript thread only.
#pragma once

#include <napi.h>

#include "system/wrapped_orvane_system.h"

class SystemLink {
 public:
  // Links to `system` and holds it; null ends the link.
  void set(WrappedOrvaneSystem* system) {
    system_ = system;
    if (system != nullptr) {
      object_ = Napi::Persistent(system->Value());
    } else {
      object_.Reset();
    }
  }
  WrappedOrvaneSystem* get() const { return system_; }

 private:
  WrappedOrvaneSystem* system_ = nullptr;
  Napi::ObjectReference object_;
};
