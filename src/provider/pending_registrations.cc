#include "provider/pending_registrations.h"

#include <utility>

void PendingRegistrations::Signal::fire() {
  std::lock_guard<std::mutex> lock(mutex);
  if (function == nullptr || queued) return;
  queued = true;
  function->queue(std::make_unique<Wake>());
}

void PendingRegistrations::Signal::point(Function* target) {
  std::lock_guard<std::mutex> lock(mutex);
  function = target;
  queued = false;
}

void PendingRegistrations::Signal::arrived() {
  std::lock_guard<std::mutex> lock(mutex);
  queued = false;
}

// A verdict that comes while the provider settles is signalled again, so
// none is missed: the flag drops before the settling looks.
// Collected: nothing was pending, so nothing is left to settle.
void PendingRegistrations::Delivery::deliver(Napi::Env env, Napi::Function, Target* target, std::unique_ptr<Wake>) {
  Napi::HandleScope scope(env);
  if (target->provider.Value().IsEmpty()) return;
  target->settle();
}

PendingRegistrations::PendingRegistrations() : signal_(std::make_shared<Signal>()) {}

PendingRegistrations::~PendingRegistrations() { close(); }

void PendingRegistrations::close() {
  signal_->point(nullptr);
  function_.reset();
}

std::function<void()> PendingRegistrations::verdictListener() const {
  return [signal = signal_] { signal->fire(); };
}

bool PendingRegistrations::add(Napi::Env env, Napi::Object provider, const Settle& settle,
                               PendingRegistration& registration) {
  if (function_ == nullptr) {
    auto target = std::make_unique<Target>();
    target->provider = Napi::Weak(provider);
    target->settle = [signal = signal_, settle] {
      signal->arrived();
      settle();
    };
    function_ = Function::create(env, "ProviderRegistrations", std::move(target));
    if (function_ == nullptr) return false;
    signal_->point(function_.get());
  } else if (queue_.empty()) {
    function_->keepLoopAlive(env, true);
  }
  addresses_.insert(registration.address);
  queue_.push_back(std::move(registration));
  return true;
}

PendingRegistration PendingRegistrations::take() {
  PendingRegistration oldest = std::move(queue_.front());
  queue_.pop_front();
  addresses_.erase(oldest.address);
  if (queue_.empty()) function_->keepLoopAlive(oldest.deferred.Env(), false);
  return oldest;
}
