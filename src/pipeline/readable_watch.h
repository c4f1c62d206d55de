// Watches one descriptor for readability on the event loop of a Node.js
// environment (libuv's poll) and calls back on the JavaScript thread, so
// that an answer wakes that thread directly. Each start() makes a poll
// handle of its own, closed by stop(): libuv frees a handle only in its
// close callback, which an environment being torn down (a worker's end)
// waits for through an async cleanup hook; the hook also stops a watch
// that its owner has not stopped yet.
//
// Threading: the JavaScript thread of `env` only.
#pragma once

#include <node_api.h>
#include <uv.h>

#include <functional>

namespace addon {

class ReadableWatch {
 public:
  ReadableWatch(napi_env env, std::function<void()> onReadable);
  ReadableWatch(const ReadableWatch&) = delete;
  ReadableWatch& operator=(const ReadableWatch&) = delete;
  ~ReadableWatch() { stop(); }

  bool active() const { return handle_ != nullptr; }
  // False when libuv refuses the descriptor (the watch stays stopped).
  bool start(int fd);
  void stop();

 private:
  struct Handle;
  static void onPoll(uv_poll_t* poll, int status, int events);
  static void onClosed(uv_handle_t* handle);
  static void onTeardown(napi_async_cleanup_hook_handle hook, void* data);
  static void close(Handle* handle);

  napi_env env_;
  std::function<void()> onReadable_;
  Handle* handle_ = nullptr;  // owned until close() hands it to libuv
};

}  // namespace addon
