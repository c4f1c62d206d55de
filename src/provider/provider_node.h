// The module's implementation of a middleware node: forwards each request to
// the JavaScript callback named for it, through one thread-safe function per
// callback. The request operations run on middleware threads; attach, close
// and delivery run on the JavaScript thread.
//
// The middleware routes requests to the node as soon as the broker has taken
// its registration, which is before attach runs: such early requests are
// held and forwarded by attach, or answered OV_FAILED by close when the
// callbacks never come. "OV_UNSUPPORTED" is only for a callback that is
// really absent.
#pragma once

#include <napi.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addon/hand_off.h"
#include "middleware/i_provider_node.h"
#include "provider/response_callback_context.h"

class ProviderNode : public orvane::IProviderNode {
 public:
  explicit ProviderNode(std::string address);
  ~ProviderNode() override;
  ProviderNode(const ProviderNode&) = delete;
  ProviderNode& operator=(const ProviderNode&) = delete;

  enum Slot { kCreate, kRemove, kBrowse, kMetadata, kRead, kWrite, kSlotCount };
  // The callback functions in slot order; empty where none is given.
  using Callbacks = std::array<Napi::Function, kSlotCount>;

  // JavaScript thread. Reads each callback property once: one that is absent,
  // null or undefined leaves its slot empty. A property that is not a
  // function leaves a TypeError pending, a read that throws leaves its
  // exception; either returns false. Getters may run any JavaScript.
  static bool readCallbacks(Napi::Env env, Napi::Object object, Callbacks& out);
  // JavaScript thread. Creates a function for each given callback, with
  // `provider` as `this`, held weakly: the provider keeps itself while it
  // serves (wrapped_provider.h); runs no JavaScript. Then forwards the requests that
  // came before. False with an Error pending if Node-API refuses one; the
  // caller then unregisters and destroys the node (which answers them).
  bool attach(Napi::Env env, const Callbacks& callbacks, Napi::Object provider);
  // JavaScript thread. Releases the functions once. Only called once the
  // middleware can no longer call this node: after unregisterNode or stop
  // has returned, or before registerNode.
  void close();

  void onCreate(const std::string& address, const orvane::Variant* data,
                const orvane::ResponseCallback& callback) override;
  void onRemove(const std::string& address, const orvane::ResponseCallback& callback) override;
  void onBrowse(const std::string& address, const orvane::ResponseCallback& callback) override;
  void onRead(const std::string& address, const orvane::Variant* data,
              const orvane::ResponseCallback& callback) override;
  void onWrite(const std::string& address, const orvane::Variant* data,
               const orvane::ResponseCallback& callback) override;
  void onMetadata(const std::string& address, const orvane::ResponseCallback& callback) override;

  struct Delivery;  // hand-off traits, defined in provider_node.cc
  using Function = addon::HandOff<Napi::ObjectReference, ResponseCallbackContext, Delivery>;

 private:
  void forward(Slot slot, const std::string& address, const orvane::Variant* data, bool withData,
               const orvane::ResponseCallback& callback);
  // Clears the slots, then releases each function once.
  void releaseFunctions();
  // Forwards (`attached`) or fails the requests held until now; later
  // requests are no longer held.
  void settleEarlyRequests(bool attached);

  struct EarlyRequest {
    Slot slot;
    std::unique_ptr<ResponseCallbackContext> context;
  };

  bool closed_ = false;
  std::string address_;
  // Read by middleware threads, written by the JavaScript thread: requests
  // may arrive between registerNode and attach.
  std::atomic<Function*> functions_[kSlotCount] = {};
  std::unique_ptr<Function> owned_[kSlotCount];
  // Set once attach or close settled the early requests; until then a
  // request is held in early_, under earlyMutex_.
  std::atomic<bool> settled_{false};
  std::mutex earlyMutex_;
  std::vector<EarlyRequest> early_;
};
