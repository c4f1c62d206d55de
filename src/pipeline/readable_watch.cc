/*
 * Turns poll events on one descriptor into calls of onReadable_. The poll lives in a Handle apart
 * from the watch, because libuv still uses it after uv_close(): onClosed() deletes it later.
 * stop() and onTeardown() first cut the links between watch and Handle in both directions, then
 * call close(), so a late event finds no owner.
 */
#include "pipeline/readable_watch.h"

#include <memory>

namespace addon {

struct ReadableWatch::Handle {
  uv_poll_t poll;
  ReadableWatch* owner = nullptr;
  napi_async_cleanup_hook_handle hook = nullptr;
  bool closing = false;
};

ReadableWatch::ReadableWatch(napi_env env, std::function<void()> onReadable)
    : env_(env), onReadable_(std::move(onReadable)) {}

bool ReadableWatch::start(int fd) {
  stop();
  uv_loop_t* loop = nullptr;
  if (fd < 0 || napi_get_uv_event_loop(env_, &loop) != napi_ok || loop == nullptr) return false;
  auto handle = std::make_unique<Handle>();
  if (uv_poll_init(loop, &handle->poll, fd) != 0) return false;
  handle->poll.data = handle.get();
  handle->owner = this;
  // Calls in flight keep the process alive through their timers, not this.
  uv_unref(reinterpret_cast<uv_handle_t*>(&handle->poll));
  if (napi_add_async_cleanup_hook(env_, &ReadableWatch::onTeardown, handle.get(), &handle->hook) != napi_ok) {
    // The watch runs without the hook too; onClosed() then has none to remove.
    handle->hook = nullptr;
  }
  // From here only onClosed() deletes the handle, even when polling fails to start.
  Handle* raw = handle.release();
  handle_ = raw;
  if (uv_poll_start(&raw->poll, UV_READABLE | UV_DISCONNECT, &ReadableWatch::onPoll) != 0) {
    stop();
    return false;
  }
  return true;
}

void ReadableWatch::stop() {
  if (handle_ == nullptr) return;
  Handle* handle = handle_;
  handle_ = nullptr;
  handle->owner = nullptr;
  close(handle);
}

void ReadableWatch::close(Handle* handle) {
  // Teardown may come while a stopped handle is still closing, and uv_close() must not be called
  // twice.
  if (handle->closing) return;
  handle->closing = true;
  uv_poll_stop(&handle->poll);
  uv_close(reinterpret_cast<uv_handle_t*>(&handle->poll), &ReadableWatch::onClosed);
}

void ReadableWatch::onPoll(uv_poll_t* poll, int, int) {
  auto* handle = static_cast<Handle*>(poll->data);
  // An error too is a reason to read: the read then finds the end.
  if (handle->owner != nullptr) handle->owner->onReadable_();
}

void ReadableWatch::onClosed(uv_handle_t* closed) {
  std::unique_ptr<Handle> handle(static_cast<Handle*>(closed->data));
  // Removing the hook tells Node.js that this cleanup has finished.
  if (handle->hook != nullptr) napi_remove_async_cleanup_hook(handle->hook);
}

void ReadableWatch::onTeardown(napi_async_cleanup_hook_handle, void* data) {
  auto* handle = static_cast<Handle*>(data);
  if (handle->owner != nullptr) {
    handle->owner->handle_ = nullptr;
    handle->owner = nullptr;
  }
  close(handle);
}

}  // namespace addon
