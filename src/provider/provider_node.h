// The module's implementation of a middleware node: forwards each request to
// the JavaScript callback named for it, through its provider's request
// channel (provider_requests.h). The request operations run on middleware
// threads; attach and close run on the JavaScript thread.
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

#include "middleware/i_provider_node.h"
#include "provider/provider_requests.h"
#include "provider/response_callback_context.h"

class ProviderNode : public orvane::IProviderNode {
 public:
  // `requests` carries the node's requests to JavaScript once attached, and
  // its mutex guards those that come before (one for all of a provider's
  // nodes: a mutex per node would cost 40 bytes each). It must outlive the
  // node.
  explicit ProviderNode(ProviderRequests& requests) : requests_(requests) {}
  ~ProviderNode() override;
  ProviderNode(const ProviderNode&) = delete;
  ProviderNode& operator=(const ProviderNode&) = delete;

  using Slot = NodeSlot;
  // The callback functions in slot order; empty where none is given.
  using Callbacks = std::array<Napi::Function, kSlotCount>;

  // JavaScript thread. Reads each callback property once: one that is absent,
  // null or undefined leaves its slot empty. A property that is not a
  // function leaves a TypeError pending, a read that throws leaves its
  // exception; either returns false. Getters may run any JavaScript.
  static bool readCallbacks(Napi::Env env, Napi::Object object, Callbacks& out);
  // The callbacks kept for a node: behind one reference, and a bit per slot
  // that has one. No reference when no callback is given.
  struct KeptCallbacks {
    std::shared_ptr<const NodeCallbacks> functions;
    unsigned slots = 0;
  };
  // JavaScript thread; runs no JavaScript. Shares `earlier` when it holds
  // the very same functions: a provider often serves many nodes with one
  // set, and a reference costs about a hundred bytes. False with an Error
  // pending if Node-API refuses the reference.
  static bool keepCallbacks(Napi::Env env, const Callbacks& callbacks, const KeptCallbacks& earlier,
                            KeptCallbacks& out);
  // JavaScript thread. Gives the node the kept callbacks, to be called with
  // `provider` as `this`, and joins the provider's channel if there is any;
  // runs no JavaScript. Then forwards the requests that came before. False
  // with an Error pending if Node-API refuses the channel; the caller then
  // unregisters and destroys the node (which answers them).
  bool attach(Napi::Env env, const KeptCallbacks& callbacks, Napi::Object provider);
  // JavaScript thread. Leaves the channel once. Only called once the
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

  using Function = ProviderRequests::Function;

 private:
  void forward(Slot slot, const std::string& address, const orvane::Variant* data, bool withData,
               const orvane::ResponseCallback& callback);
  // Stops forwarding, then leaves the channel once.
  void leaveChannel();
  // Any thread, once attach has published the channel.
  bool hasCallback(Slot slot) const;
  void queue(Slot slot, std::unique_ptr<ResponseCallbackContext> context);
  // Forwards (`attached`) or fails the requests held until now; later
  // requests are no longer held.
  void settleEarlyRequests(bool attached);

  struct EarlyRequest {
    Slot slot;
    std::unique_ptr<ResponseCallbackContext> context;
  };

  // Ordered to pack: a provider may hold a hundred thousand nodes.
  // Read by middleware threads, written by the JavaScript thread: requests
  // may arrive between registerNode and attach. `slots_` and `callbacks_`
  // are written before `function_` is published and are not changed while
  // it is set.
  std::atomic<Function*> function_{nullptr};
  std::shared_ptr<const NodeCallbacks> callbacks_;
  ProviderRequests& requests_;
  // Requests held until attach or close settles them, under the provider's
  // early mutex; made for the first.
  std::unique_ptr<std::vector<EarlyRequest>> early_;
  unsigned slots_ = 0;  // bit per slot that has a callback
  bool closed_ = false;
  bool counted_ = false;  // requests_ counts this node
  // Set once attach or close settled the early requests.
  std::atomic<bool> settled_{false};
};
