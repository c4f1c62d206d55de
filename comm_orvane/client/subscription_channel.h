// A client's subscription connection to the broker: a second connection,
// beside the request connection, that carries the subscription commands and
// the notifications the broker pushes. The subscriptions are recorded here,
// so that after the connection was lost (a broker restart, say) they are
// created and subscribed again without any call from the owner, and the
// broker sends each node's current value anew.
//
// Threading: the commands are called from any thread, one at a time (the
// owning client serialises them); each writes its frame on the calling
// thread and waits, bounded by its timeout, for the answer that the
// channel's own thread reads. Notifications are read and handed to the
// NotifyCallbacks on that thread. remove() returns only when no callback
// of that subscription is running or can start. The destructor joins the
// thread.
#pragma once

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "middleware/notify.h"
#include "protocol/body_writer.h"
#include "protocol/frame_assembler.h"
#include "protocol/operation.h"
#include "transport/io_thread.h"
#include "transport/unix_socket.h"

namespace orvane::client {

struct QueueLimits {
  uint32_t send = 1000;
  uint32_t receive = 1000;
};

class SubscriptionChannel {
 public:
  SubscriptionChannel(std::string socketPath, uint64_t instance);
  SubscriptionChannel(const SubscriptionChannel&) = delete;
  SubscriptionChannel& operator=(const SubscriptionChannel&) = delete;
  ~SubscriptionChannel();

  // OV_ALREADY_EXISTS when this client holds a subscription of that id;
  // the broker's code otherwise. On success the callback is called until
  // remove(id) has returned.
  OvResult create(const std::string& id, const Variant& properties, NotifyCallback callback, QueueLimits limits,
                  uint32_t timeoutMs);
  // SubscriptionAdd, SubscriptionRemove or SubscriptionModify.
  OvResult change(protocol::Operation op, const std::string& id, const std::vector<std::string>& addresses,
                  uint32_t timeoutMs);
  // Forgets the subscription here (no callback after the return) and asks
  // the broker to drop it. OV_INVALID_VALUE for an id this client does not hold.
  OvResult remove(const std::string& id, uint32_t timeoutMs);
  // The first reconnect delay; doubled after each failed attempt up to 5 s.
  void setReconnectDelay(uint32_t ms) { reconnectMs_ = ms; }

 private:
  struct Record {
    Variant properties;
    NotifyCallback callback;
    std::set<std::string> addresses;
    QueueLimits limits;
  };

  // Calling thread.
  OvResult ensureConnected();
  OvResult request(protocol::Operation op, const std::vector<uint8_t>& body, uint32_t timeoutMs);
  // Any thread; false when not connected.
  bool sendFrame(protocol::Operation op, uint64_t requestId, const std::vector<uint8_t>& body,
                 protocol::ValueBytes tail = {});
  static std::vector<uint8_t> createBody(const std::string& id, const Record& record);
  static std::vector<uint8_t> addressesBody(const std::string& id, const std::set<std::string>& addresses);

  // Channel thread.
  void adopt(transport::UnixSocket&& socket);
  void readMore();
  void onRead(const std::error_code& error, size_t count);
  void onFrame(protocol::InFrame& frame);
  void deliver(protocol::InFrame& frame);
  void lose();
  void scheduleReconnect();
  void reconnect();
  void restore();

  const std::string socketPath_;
  const uint64_t instance_;
  std::atomic<uint32_t> reconnectMs_{100};

  // Held while a callback runs, so that remove() waits for it.
  std::mutex recordsMutex_;
  std::map<std::string, Record> records_;

  std::mutex writeMutex_;  // writeFd_, generation_
  int writeFd_ = -1;
  uint64_t generation_ = 0;
  std::atomic<uint64_t> nextRequestId_{1};

  std::mutex answersMutex_;
  std::condition_variable answered_;
  std::set<uint64_t> waiting_;
  std::unordered_map<uint64_t, OvResult> answers_;

  std::mutex startMutex_;
  transport::IoThread io_;
  // Channel thread only.
  asio::local::stream_protocol::socket socket_;
  asio::steady_timer reconnectTimer_;
  protocol::FrameAssembler assembler_;
  protocol::InFrame frame_;
  uint32_t reconnectDelayMs_ = 100;
  uint64_t readGeneration_ = 0;
  std::vector<NotifyItem> items_;
};

}  // namespace orvane::client
