// Subscription: the road from the middleware's notification threads to the
// JavaScript callback, one record and one call per notified item.
#include "subscription/notification_delivery.h"

bool WrappedSubscription::openNotifyFunction(Napi::Env env, Napi::Function callback, Napi::Object self) {
  ownedFunction_ =
      Function::create(env, callback, id_, std::make_unique<Napi::ObjectReference>(Napi::Persistent(self)));
  if (ownedFunction_ == nullptr) return false;
  notifyFunction_.store(ownedFunction_.get(), std::memory_order_release);
  return true;
}

orvane::NotifyCallback WrappedSubscription::callback() {
  return [this](OvResult result, const std::vector<orvane::NotifyItem>& items) { notify(result, items); };
}

void WrappedSubscription::notify(OvResult result, const std::vector<orvane::NotifyItem>& items) {
  Function* function = notifyFunction_.load(std::memory_order_acquire);
  if (function == nullptr) return;
  for (const orvane::NotifyItem& item : items) {
    auto record = std::make_unique<PendingNotification>();
    record->result = result;
    if (ovIsBad(record->data.assign(item.data)) || ovIsBad(record->info.assign(item.info))) {
      // A partial copy would be a wrong value; the callback hears of the loss instead.
      record->data.clear();
      record->info.clear();
      record->result = OV_OUT_OF_MEMORY;
    }
    function->queue(std::move(record));
  }
}
