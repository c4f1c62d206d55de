// Carries the requests of all of one provider's nodes to JavaScript through
// one thread-safe function, rather than one per callback of every node:
// libuv visits each async handle at every wake-up of the loop, and a
// provider may hold a hundred thousand nodes. Each request travels with the
// callbacks of its node.
//
// The function exists while at least one node has callbacks attached: it is
// created for the first and released with the last, so it keeps the event
// loop alive for exactly as long as a function per callback would. It holds
// the Provider object weakly: the provider keeps itself while it serves
// (wrapped_provider.h), and a dropped one that does not serve is collected.
// Requests queued before a release are still delivered.
#pragma once

#include <napi.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "addon/hand_off.h"
#include "provider/response_callback_context.h"

enum NodeSlot { kCreate, kRemove, kBrowse, kMetadata, kRead, kWrite, kSlotCount };

// A node's callback functions, behind one reference (a reference costs
// about a hundred bytes, and a provider may hold a hundred thousand nodes):
// the function itself when the node has one, otherwise an array in slot
// order. Shared by the node and its queued requests, so that a request
// queued before unregisterNode still reaches its callback; the last owner is
// always on the JavaScript thread (the node lets go in close, and a request
// is dropped off that thread only while its node, still open, holds on).
class NodeCallbacks {
 public:
  // JavaScript thread. Empty slots stay empty; false with an Error pending
  // if Node-API refuses the array.
  bool keep(Napi::Env env, const std::array<Napi::Function, kSlotCount>& callbacks);
  Napi::Function get(NodeSlot slot) const;

 private:
  Napi::Reference<Napi::Value> kept_;
};

struct NodeRequest {
  std::shared_ptr<const NodeCallbacks> callbacks;
  NodeSlot slot;
  std::unique_ptr<ResponseCallbackContext> context;
};

class ProviderRequests {
 public:
  // Hand-off traits, defined in provider_requests.cc.
  struct Delivery {
    static void deliver(Napi::Env env, Napi::Function, Napi::ObjectReference* provider,
                        std::unique_ptr<NodeRequest> request);
    static void drop(std::unique_ptr<NodeRequest> request);
  };
  using Function = addon::HandOff<Napi::ObjectReference, NodeRequest, Delivery>;

  ProviderRequests();
  ~ProviderRequests();
  ProviderRequests(const ProviderRequests&) = delete;
  ProviderRequests& operator=(const ProviderRequests&) = delete;

  // JavaScript thread. Counts one more node with callbacks and returns the
  // function its requests go to; null with an Error pending (and nothing
  // counted) if Node-API refuses to create it.
  Function* attachNode(Napi::Env env, Napi::Object provider);
  // JavaScript thread, once per successful attachNode, when that node's
  // requests can no longer be queued.
  void detachNode();
  // Guards the requests that reach any node of the provider before its
  // callbacks are attached (provider_node.h).
  std::mutex& earlyMutex() { return earlyMutex_; }

 private:
  std::unique_ptr<Function> function_;
  std::size_t attached_ = 0;
  std::mutex earlyMutex_;
};
