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
// Threading: everything runs on the broker's event-loop thread.
#pragma once

#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

  BrokerConnection(std::unique_ptr<transport::PeerStream> stream, asio::any_io_executor executor, uint64_t id,
                   Router& router, const BrokerOptions& options);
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

  // Session state kept by the router; markGreeted() when hello is done.
  void markGreeted();
  bool helloDone = false;
  bool loginPending = false;  // a remote peer's credentials are being checked
  // Set for clients: reading pauses while their answers are not taken.
  bool pausesWhenBacklogged = false;
  std::string authToken;

 private:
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
  void popFront();
  void clearQueue();

  std::unique_ptr<transport::PeerStream> stream_;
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
  bool writing_ = false;
  bool open_ = true;
  bool closing_ = false;
};

}  // namespace orvane::broker
