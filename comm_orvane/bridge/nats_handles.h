// Owning types for the NATS C client's handles.
#pragma once

#include <nats/nats.h>

#include <memory>

namespace orvane::bridge {

// The destroy function is part of the type, so the deleter stores nothing and a handle cannot be
// paired with another type's function.
template <typename T, void (*Destroy)(T*)>
struct NatsDeleter {
  void operator()(T* handle) const {
    // unique_ptr skips the deleter for null by itself; the test covers direct calls.
    if (handle != nullptr) Destroy(handle);
  }
};

// Move-only, so one owner at a time destroys the handle.
template <typename T, void (*Destroy)(T*)>
using NatsHandle = std::unique_ptr<T, NatsDeleter<T, Destroy>>;

using NatsOptionsHandle = NatsHandle<natsOptions, natsOptions_Destroy>;
using NatsConnectionHandle = NatsHandle<natsConnection, natsConnection_Destroy>;
using NatsSubscriptionHandle = NatsHandle<natsSubscription, natsSubscription_Destroy>;
using NatsMsgHandle = NatsHandle<natsMsg, natsMsg_Destroy>;
using JetStreamHandle = NatsHandle<jsCtx, jsCtx_Destroy>;
using KeyValueHandle = NatsHandle<kvStore, kvStore_Destroy>;
using KeyValueEntryHandle = NatsHandle<kvEntry, kvEntry_Destroy>;
using KeyValueWatcherHandle = NatsHandle<kvWatcher, kvWatcher_Destroy>;

}  // namespace orvane::bridge
