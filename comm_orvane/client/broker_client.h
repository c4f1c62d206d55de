// IOrvaneClient for "ipc://" and "tcp://": a client of the broker on the
// system's IPC socket, in this process or another, or of a broker that
// listens on TCP (TLS and a login; see transport/connector.h). The remote
// only decides how a connection is made; everything else is the same.
//
// Threading: the *Sync calls run entirely on the calling thread (write the
// request, block reading the answer on the client's own request
// connection); one caller at a time, others wait for the lock. None waits
// longer than the request timeout (ClientSettings). A client that is not
// connected makes one connection attempt at once on the calling thread and
// otherwise answers OV_CLIENT_NOT_CONNECTED.
//
// The client's middleware thread sends heartbeats while the connection is
// quiet and reconnects with back-off after a loss; it only takes the
// request connection when no call holds it. Subscriptions travel on a
// connection of their own, with a thread of its own (subscription_channel.h).
#pragma once

#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_settings.h"
#include "client/request_channel.h"
#include "client/subscription_channel.h"
#include "middleware/i_orvane_client.h"
#include "transport/io_thread.h"

namespace orvane::client {

class BrokerClient final : public IOrvaneClient {
 public:
  BrokerClient(transport::ConnectorPtr connector, ClientSettings settings);
  // A client of the broker on this Unix socket.
  BrokerClient(std::string socketPath, ClientSettings settings);
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;
  // Joins the middleware thread (bounded by the idle setting when a
  // heartbeat is in flight) and closes the connection.
  ~BrokerClient() override;

  OvResult pingSync() override;
  OvResult createSync(const std::string& address, Variant& data, const std::string& options) override;
  OvResult removeSync(const std::string& address, const std::string& options) override;
  OvResult browseSync(const std::string& address, Variant& data, const std::string& options) override;
  OvResult readSync(const std::string& address, Variant& data, const std::string& options) override;
  OvResult writeSync(const std::string& address, Variant& data, const std::string& options) override;
  OvResult readMetadataSync(const std::string& address, Variant& data, const std::string& options) override;

  // Idle, Ping and Reconnect in ms, any value: Ping 0 turns heartbeats off,
  // Idle 0 lets a heartbeat wait as long as a request, Reconnect below 10 ms
  // counts as 10 ms. The queue limits in messages, at least 1 (0 is
  // OV_INVALID_VALUE). Takes effect from the next heartbeat.
  OvResult setTimeout(TimeoutSetting setting, uint32_t value) override;
  bool isConnected() override;
  OvResult getConnectionStatus() override;
  std::string getAuthToken() override;

  // Subscriptions travel on a connection of their own (SubscriptionChannel),
  // opened by the first createSubscriptionSync and restored after a loss.
  // The queue limits in force when a subscription is created bound it in
  // the broker: ZmqHWMRcv the changes each node queues (the smaller of it
  // and the queue-size property), ZmqHWMSnd the notification frames waiting
  // for this client, beyond which publishes wait.
  OvResult createSubscriptionSync(const Variant& properties, NotifyCallback callback,
                                  const std::string& options) override;
  OvResult subscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) override;
  OvResult subscribeSync(const std::string& id, const std::string& address) override;
  OvResult unsubscribeAllSync(const std::string& id) override;
  OvResult unsubscribeMultiSync(const std::string& id, const std::set<std::string>& addresses) override;
  OvResult unsubscribeSync(const std::string& id, const std::string& address) override;
  OvResult modifySubscriptionSync(const std::string& id, const std::vector<std::string>& addresses) override;

  OvResult bulkReadSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                        const std::string& options) override;
  OvResult bulkWriteSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                         const std::string& options) override;
  OvResult bulkCreateSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                          const std::string& options) override;
  OvResult bulkRemoveSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                          const std::string& options) override;
  OvResult bulkBrowseSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                          const std::string& options) override;
  OvResult bulkReadMetadataSync(const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                                const std::string& options) override;

 private:
  using Operation = protocol::Operation;

  // These two log a failure (debug_log.h); the exchanges do the work.
  OvResult nodeCall(Operation op, const std::string& address, Variant* data, const std::string& options);
  OvResult exchangeNodeCall(Operation op, const std::string& address, Variant* data, const std::string& options);
  OvResult exchangeBulkCall(Operation op, const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                            const std::string& options);
  OvResult bulkCall(Operation op, const std::vector<BulkRequest>& requests, std::vector<BulkResult>& results,
                    const std::string& options);
  // With mutex_ held: sends the frame, reconnecting once when the
  // connection turns out to be gone before anything was delivered.
  OvResult sendLocked(Operation op, uint64_t requestId, protocol::ValueBytes tail, transport::Deadline deadline);
  OvResult connectLocked();
  void scheduleHeartbeat(uint32_t delayMs);
  void heartbeat();

  std::mutex mutex_;
  RequestChannel channel_;
  uint64_t nextRequestId_ = 1;
  std::vector<uint8_t> prefix_;
  std::vector<uint8_t> answer_;
  std::string authToken_;
  transport::Clock::time_point lastActivity_;

  std::atomic<bool> connected_{false};
  // The broker's refusal of the last attempt (an OV_SEC_* code or
  // OV_VERSION_MISMATCH); OV_OK otherwise. getConnectionStatus reports it.
  std::atomic<OvResult> refusal_{OV_OK};
  std::atomic<uint32_t> requestTimeoutMs_;
  std::atomic<uint32_t> pingMs_;
  std::atomic<uint32_t> idleMs_;
  std::atomic<uint32_t> reconnectMs_;
  std::atomic<uint32_t> sendQueueLimit_;
  std::atomic<uint32_t> receiveQueueLimit_;
  uint32_t reconnectDelayMs_;  // middleware thread only

  transport::IoThread thread_;
  asio::steady_timer timer_;
  // Last: destroyed first, joining its thread before anything above goes.
  SubscriptionChannel subscriptions_;
};

}  // namespace orvane::client
