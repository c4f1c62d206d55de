// IPipelinedClient for "ipc://" and "tcp://" (the remotes of BrokerClient):
// requests go out on the caller's thread under a short lock, and one reader
// thread reads the answers, matches them to the requests in flight by id
// and hands each to the sink. The broker answers every request of a
// connection on its own, so a slow node's answer never holds up another's.
//
// The reader thread alone ends a connection: a failed write only shuts the
// stream down, and the reader then fails every request in flight with
// OV_COMMUNICATION_ERROR and reconnects with back-off (as BrokerClient
// does) until a send() or its own attempt succeeds. Made for an owner that
// reads, there is no reader thread: the owner's readAvailable() finds the
// end, and its disconnect() lets go of the stream once it no longer
// watches its descriptor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/client_settings.h"
#include "middleware/i_pipelined_client.h"
#include "protocol/body_writer.h"
#include "protocol/frame_assembler.h"
#include "transport/connector.h"

namespace orvane::client {

class PipelinedClient final : public IPipelinedClient {
 public:
  PipelinedClient(transport::ConnectorPtr connector, ClientSettings settings, AnswerSink sink, bool ownerReads);
  PipelinedClient(const PipelinedClient&) = delete;
  PipelinedClient& operator=(const PipelinedClient&) = delete;
  ~PipelinedClient() override;

  OvResult send(PipelinedOperation op, const std::string& address, const Variant* value, uint64_t& requestId) override;
  OvResult sendBulk(PipelinedOperation op, const std::vector<BulkRequest>& requests, uint64_t& requestId) override;
  void forget(uint64_t requestId) override;

  bool isConnected() override;
  OvResult getConnectionStatus() override;
  std::string getAuthToken() override;
  uint32_t requestTimeoutMs() const override { return settings_.requestTimeoutMs; }

  int readableDescriptor() override;
  bool readAvailable() override;
  void disconnect() override;

  void close() override;

 private:
  struct InFlight {
    PipelinedOperation op;
    size_t bulkCount;
  };

  // With mutex_ held: connects when disconnected, then writes the frame.
  OvResult sendLocked(PipelinedOperation op, const std::vector<uint8_t>& prefix, protocol::ValueBytes tail,
                      size_t bulkCount, uint64_t& requestId);
  OvResult connectLocked();
  void readLoop();
  // Reads frames until the stream fails or is shut down.
  void readFrames(transport::Stream& stream);
  void deliver(protocol::InFrame& frame);
  // Cuts what was committed to the assembler into frames and delivers them;
  // false for a malformed frame.
  bool deliverFrames();
  void failInFlight();
  void waitBeforeReconnect(std::unique_lock<std::mutex>& lock);

  const transport::ConnectorPtr connector_;
  const ClientSettings settings_;
  const AnswerSink sink_;
  const uint64_t instance_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<transport::Stream> stream_;        // replaced only while the reader does not read it
  std::unordered_map<uint64_t, InFlight> inFlight_;  // under mutex_
  uint64_t nextRequestId_ = 1;                       // under mutex_
  std::vector<uint8_t> prefix_;                      // under mutex_
  std::string authToken_;                            // under mutex_
  OvResult refusal_ = OV_OK;                         // under mutex_: the broker's verdict on the last attempt
  bool closing_ = false;                             // under mutex_
  bool broken_ = false;                              // under mutex_: owner mode, ended but still watched
  uint32_t reconnectDelayMs_;                        // reader thread only
  protocol::FrameAssembler assembler_;               // the reading thread only
  protocol::InFrame frame_;                          // the reading thread only
  std::thread reader_;
};

}  // namespace orvane::client
