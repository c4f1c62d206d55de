// One peer connection of the broker: reads frames and hands them to the
// router, and writes queued frames with gathered writes, over a Unix
// socket or TLS (peer_stream.h) alike.
//
// What a peer can make the broker hold is bounded: the send queue in frames
// and in bytes (BrokerOptions), all queues together in bytes (SendBudget), a body being received by the bytes that
// arrived (FrameAssembler), a frame before the hello by helloFrameLimit (its
// read buffer holds one such frame until then), and a frame left unfinished
// by the stall timeout.
// A client whose queue holds more than readPauseBytes is not read from until
// the queue drains.
//
// Threading: a connection lives on one event loop (`loop`, the main one
// or one of IoThreads), where its stream and timers are used and its
// handlers run. Its session state and queue belong to the router lock
// (router_lock.h): the public functions are called with it held, from
// any of the broker's threads; its handlers take it. The stream's reads
// and writes start once the lock is released (deferRead, deferWrite).
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker/broker_options.h"
#include "broker/out_frame.h"
#include "broker/send_budget.h"
#include "protocol/frame_assembler.h"
#include "transport/peer_stream.h"

namespace orvane::broker {

class Router;

class BrokerConnection : public std::enable_shared_from_this<BrokerConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  BrokerConnection(std::unique_ptr<transport::PeerStream> stream, asio::io_context& loop, uint64_t id, Router& router,
                   const BrokerOptions& options);
  BrokerConnection(const BrokerConnection&) = delete;
  BrokerConnection& operator=(const BrokerConnection&) = delete;

  // Opens the stream (the TLS handshake) and starts reading; a peer that
  // has not said hello within the hello timeout is dropped.
  void start();
  // Queues a frame. False, with nothing queued, when the send queue holds
  // sendLimit frames already or the connection is closing.
  bool send(OutFrame&& frame);
  // True when a frame of `bodySize` fits the byte bound of the send queue.
  bool hasRoomFor(size_t bodySize) const;
  // Ends the connection at once; the router hears of it through onClosed.
  void close();
  // Stops reading and ends the connection once the queued frames are out.
  void closeAfterSending();

  uint64_t id() const { return id_; }
  const transport::PeerStream& stream() const { return *stream_; }
  bool open() const { return open_; }
  size_t queued() const { return queue_.size(); }
  size_t queuedBytes() const { return queuedBytes_; }
  // Not read from until its queue drains (see readPauseBytes).
  bool readingPaused() const { return paused_; }

  // Session state kept by the router; markGreeted() when hello is done, on
  // the connection's own loop (its hello, or a login verdict of the main
  // loop, where remote connections live).
  void markGreeted();
  bool helloDone = false;
  bool loginPending = false;  // a remote peer's credentials are being checked
  // Set for clients: reading pauses while their answers are not taken.
  bool pausesWhenBacklogged = false;
  std::string authToken;

 private:
  friend void prepareDeferredIo();
  friend void startDeferredIo();

  // Lock held: the next read (own loop) or write (own loop, or any thread
  // where the stream allows) is to start once the outermost RouterLock of
  // this thread is released.
  void deferRead();
  void deferWrite();
  // Lock held: whether the deferred operation is still wanted; the write
  // takes the frames it is to send.
  bool prepareRead();
  bool prepareWrite();
  // Lock released: starts what was prepared.
  // A write that completed on the thread that started it, for onWritten.
  struct WriteDone {
    std::shared_ptr<BrokerConnection> connection;
    std::error_code error;
    size_t written = 0;
  };
  void startRead();
  // True with an entry added to `done` when the write completed at once.
  bool startWrite(std::vector<WriteDone>& done);
  bool writeAtOnce(std::vector<WriteDone>& done);
  // Own loop: writes gather_, and completes in onWritten.
  void writeRest();
  // Lock held, any thread: the queue has frames and no write is under way.
  void requestWrite();
  void readMore();
  void onRead(const std::error_code& error, size_t count);
  // Hands every complete buffered frame to the router, then reads on unless
  // the connection paused or ended.
  void processFrames();
  bool backlogged() const;
  void watchForStall();
  void onStallTimer();
  void writeMore();
  void onWritten(const std::error_code& error, size_t count);
  // Own loop: reads on once the queue has drained below readPauseBytes.
  void resumeReading();
  void popFront();
  void clearQueue();

  std::unique_ptr<transport::PeerStream> stream_;
  // Serialises a write started on another thread with the stream's close.
  std::mutex streamMutex_;
  asio::io_context& loop_;
  asio::steady_timer helloTimer_;
  asio::steady_timer stallTimer_;
  const uint64_t id_;
  Router& router_;
  SendBudget& budget_;
  const BrokerOptions& options_;
  protocol::FrameAssembler assembler_;
  protocol::InFrame frame_;
  std::deque<OutFrame> queue_;
  size_t queuedBytes_ = 0;
  std::vector<asio::const_buffer> gather_;
  size_t framesInFlight_ = 0;
  Clock::time_point lastReceived_;
  bool stallWatched_ = false;
  bool paused_ = false;
  bool writing_ = false;  // a write is prepared, in flight or asked for
  bool writeInFlight_ = false;
  bool readDeferred_ = false;
  bool open_ = true;
  bool closing_ = false;
};

// Called by RouterLock as the outermost lock of a thread is released:
// prepareDeferredIo() with the lock still held, startDeferredIo() after.
void prepareDeferredIo();
void startDeferredIo();

}  // namespace orvane::broker
