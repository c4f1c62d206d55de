// The connection of a provider to its broker and the serving of its nodes.
//
// Threading: the owner calls the public operations from one thread at a
// time. Node requests are read and handed to the nodes on the provider's
// middleware thread; a node may answer there, inside the call, or later
// from any thread through its ResponseCallback, which holds only a weak
// reference to the engine (a callback that outlives the engine does
// nothing). Registration calls made while connected wait, bounded, for the
// broker's verdict; made on the middleware thread itself, or inside a
// node call, they do not wait.
//
// Connected through an in-process channel to a broker of this process,
// the engine serves its nodes to that broker directly (transport/
// in_process_calls.h): single node requests then run on the broker's loop
// thread, with no frame either way, while samples and bulk batches still
// come on the middleware thread. unregisterNode and stop wait for calls on
// either thread (except the caller's own), so no call into a node outlives
// them; a node that stops its provider from inside its call is allowed.
// An engine made while ORVANE_BENCH_CHANNEL_ONLY is set in the environment
// does not serve direct calls, so its requests travel as frames on the
// channel: for bench/js/25.in-process.js, which weighs the direct calls
// against the channel alone; nothing else sets it.
#pragma once

#include <sys/types.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "middleware/i_provider_node.h"
#include "protocol/body_writer.h"
#include "protocol/frame_assembler.h"
#include "provider/local_registry.h"
#include "transport/connector.h"
#include "transport/in_process_calls.h"
#include "transport/io_thread.h"
#include "transport/spin_wait.h"

namespace orvane::provider {

struct ProviderSettings {
  uint32_t pingMs = 2000;      // heartbeat period
  uint32_t idleMs = 5000;      // silence from the broker after which the connection counts as lost
  uint32_t reconnectMs = 100;  // first reconnect delay, doubled up to maxReconnectMs
  uint32_t maxReconnectMs = 5000;
  uint32_t answerWaitMs = 5000;                 // longest wait for the broker's verdict on a registration
  uint32_t spinUs = transport::kDefaultSpinUs;  // watched for that verdict before sleeping (spin_wait.h)
  std::vector<uid_t> trustedBrokerUids;         // with a socket path: users besides us and root whose broker we talk to
};

class ProviderEngine : public std::enable_shared_from_this<ProviderEngine> {
 public:
  ProviderEngine(transport::ConnectorPtr connector, ProviderSettings settings);
  ProviderEngine(const ProviderEngine&) = delete;
  ProviderEngine& operator=(const ProviderEngine&) = delete;
  ~ProviderEngine();

  OvResult registerNode(const std::string& pattern, IProviderNode* node);
  OvResult unregisterNode(const std::string& pattern);
  OvResult setNodeTimeout(IProviderNode* node, uint32_t timeoutMs);
  OvResult registerType(const std::string& address, const Variant& type);
  OvResult unregisterType(const std::string& address);
  OvResult getRegisteredType(const std::string& address, Variant& type);
  // Connects (one attempt on the calling thread, then in the background
  // with back-off) and registers everything recorded so far. A refusal by
  // the broker on the first attempt (an OV_SEC_* code: the login or the
  // broker's certificate) is returned, and the engine stays stopped.
  // OV_PERMISSION_DENIED when the socket is not the trusted broker's (see
  // transport/broker_trust.h), while the background attempts go on.
  OvResult start();
  // Disconnects; returns when no node call is in progress or can start.
  // The registrations stay for a later start().
  OvResult stop();
  // Ends the middleware thread for good; the destructor's first step.
  void shutdown();
  bool isConnected() const { return connected_; }
  std::string authToken();
  std::vector<std::string> registeredPaths();
  std::vector<std::string> rejectedPaths();
  OvResult publishEvent(const Variant& data, const Variant& info);
  // Sends the gathered answers to batched requests now. Any thread.
  void flushGathered();
  OvResult setNodeReportsChanges(IProviderNode* node, bool reports);
  // Any thread; one frame, written at once.
  OvResult reportChange(const std::string& address, OvResult status, const Variant* value);

 private:
  using Operation = protocol::Operation;
  enum class RequestKind { Node, Type, Other };
  struct OpenRequest {
    RequestKind kind;
    std::string address;
    bool awaited;  // a caller waits for the verdict in answers_
  };

  // Middleware thread.
  void adopt(std::unique_ptr<transport::Stream>&& stream, const std::string& token);
  void readMore();
  void onReadable();
  void onFrame(protocol::InFrame& frame);
  void dispatch(protocol::InFrame& frame);
  void dispatchBatch(protocol::InFrame& frame);
  void dispatchOne(Operation op, uint64_t requestId, const std::string& address, const Variant& value, bool batched);
  // Broker's loop thread: one request of the broker of this process, for
  // the connection of `generation`; false when that connection is gone.
  bool callDirect(uint64_t generation, Operation op, const std::string& address, const Variant* value,
                  const ResponseCallback& respond);
  // Middleware thread: serves the nodes to a channel's broker directly.
  void serveDirectly(transport::Stream& stream);
  // A Sample request: every address read from its node, one answer for all.
  void sample(protocol::InFrame& frame);
  IProviderNode* enterNode(std::string_view address);
  void leaveNode();
  void onAnswer(const protocol::FrameHeader& header);
  void lose();
  void scheduleReconnect();
  void reconnect();
  void scheduleHeartbeat();
  void teardown();

  // Any thread.
  OvResult sendFrame(Operation op, uint64_t requestId, OvResult result, const std::vector<uint8_t>& prefix,
                     protocol::ValueBytes tail, uint64_t generation);
  OvResult sendFrame(Operation op, uint64_t requestId, OvResult result, const uint8_t* prefix, size_t prefixSize,
                     protocol::ValueBytes tail, uint64_t generation);
  // `batched`: the request came in a NodeBatch, so its answer is gathered
  // with the others (see gather()).
  void answerRequest(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data, bool batched);
  ResponseCallback responseFor(uint64_t requestId, bool batched);
  // Answers to batched requests are gathered into one ResponseBatch: those
  // given inside the batch's node calls go when the batch has been handed
  // out; those given later, from any thread, go with whatever else has
  // gathered when the middleware thread next runs (one hand-off, not one
  // write per answer), or when the thread's AnswerBatch ends. A large
  // answer travels on its own.
  void gather(uint64_t generation, uint64_t requestId, OvResult result, const Variant* data);
  // Takes the gathered answers as a ResponseBatch body; writeMutex_ held.
  std::vector<uint8_t> takeGathered();
  void answerSample(uint64_t generation, uint64_t requestId, const std::vector<uint8_t>& body);
  // Sends one registration frame; its id, or 0 when not connected.
  // `sent`, when given, receives what sending the frame gave.
  // `terms` only travel with node registrations and timeouts.
  uint64_t sendRegistration(Operation op, RequestKind kind, const std::string& address, NodeTerms terms,
                            const Variant* type, bool awaited, OvResult* sent = nullptr);
  void registerEverything(bool wait);
  // Sends one registration frame and, except on the middleware thread,
  // waits for the broker's verdict. OV_OK when not connected (the next
  // connection registers everything) or when not waiting. mutex_ held.
  OvResult tellBroker(Operation op, RequestKind kind, const std::string& address, NodeTerms terms, const Variant* type,
                      std::unique_lock<std::mutex>& lock);
  // Waits for the verdicts; OV_CLIENT_NOT_CONNECTED when the connection
  // went away meanwhile, OV_TIMEOUT when the broker did not answer.
  OvResult waitForAnswer(uint64_t id, std::unique_lock<std::mutex>& lock);
  void runOnIoThread(std::function<void()> work);
  // True inside a node call on this thread: on the middleware thread, or in
  // a direct call of the broker's loop thread. mutex_ held.
  bool inNodeCallThread() const;
  // Waits until no thread but this one is inside a call of `node` (of any
  // node when null). mutex_ held.
  void waitForNodeCalls(IProviderNode* node, std::unique_lock<std::mutex>& lock);

  const transport::ConnectorPtr connector_;
  const ProviderSettings settings_;
  const uint64_t instance_;
  const bool channelOnly_;  // ORVANE_BENCH_CHANNEL_ONLY: no direct calls

  std::mutex mutex_;  // registry_, open_, answers_, the node calls, token_, started_
  std::condition_variable changed_;
  LocalRegistry registry_;
  std::unordered_map<uint64_t, OpenRequest> open_;
  std::unordered_map<uint64_t, OvResult> answers_;
  // Counts what went into answers_: a caller that spins for its verdict
  // watches it without the lock.
  std::atomic<uint64_t> answersGiven_{0};
  IProviderNode* activeNode_ = nullptr;  // in a call on the middleware thread
  IProviderNode* directNode_ = nullptr;  // in a direct call on the broker's loop thread
  std::thread::id directCaller_;         // that thread, while directNode_ is set
  uint64_t servedGeneration_ = 0;        // the connection whose broker calls directly; 0 for none
  std::string token_;
  bool started_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> nextRequestId_{1};

  std::mutex writeMutex_;  // writeStream_, generation_, the gathered answers
  transport::Stream* writeStream_ = nullptr;
  uint64_t generation_ = 0;
  std::vector<uint8_t> gathered_;  // count placeholder, then (id, result, value) each
  uint32_t gatheredCount_ = 0;
  uint64_t gatheredGeneration_ = 0;
  bool flushPosted_ = false;
  bool handingOutBatch_ = false;  // middleware thread: inside dispatchBatch

  // Middleware thread only.
  transport::IoThread io_;
  std::unique_ptr<transport::Stream> stream_;
  std::shared_ptr<transport::InProcessCalls> directCalls_;  // stream_'s, when it is a channel
  // Watches stream_'s descriptor for readability; does not own it.
  asio::posix::stream_descriptor watch_;
  protocol::FrameAssembler assembler_;
  protocol::InFrame frame_;
  asio::steady_timer reconnectTimer_;
  asio::steady_timer heartbeatTimer_;
  uint32_t reconnectDelayMs_;
  transport::Clock::time_point lastReceived_;
  uint64_t connectionGeneration_ = 0;
  bool answeredWaiter_ = false;  // the frames just read held a verdict that a caller waits for
  std::optional<transport::Clock::time_point> quietSince_;  // since when no frame came after one
  transport::SpinPolicy nextFrameSpin_;                     // watching for the frame after such a verdict

  transport::SpinPolicy answerSpin_;  // a caller's wait for its verdict; mutex_
};

}  // namespace orvane::provider
