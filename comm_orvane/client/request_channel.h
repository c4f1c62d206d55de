// The synchronous request connection of a client: the calling thread writes
// a request and reads its answer itself, so the kernel wakes it directly
// when the answer arrives. Before it sleeps it reads without waiting for
// `spinUs` (spin_wait.h), while recent answers came that soon: such an
// answer needs no wake-up.
//
// Threading: not synchronised. The owning client holds its lock around
// every call; shutdown() alone may come from another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "middleware/ov_result.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "transport/connector.h"
#include "transport/spin_wait.h"
#include "variant/variant.h"

namespace orvane::client {

class RequestChannel {
 public:
  RequestChannel(transport::ConnectorPtr connector, uint64_t instance, uint32_t spinUs);
  RequestChannel(const RequestChannel&) = delete;
  RequestChannel& operator=(const RequestChannel&) = delete;

  bool connected() const { return stream_ != nullptr && stream_->isOpen(); }
  const transport::ConnectorPtr& connector() const { return connector_; }
  // One attempt: connect and hello. OV_CLIENT_NOT_CONNECTED when no broker
  // answers, OV_VERSION_MISMATCH when it speaks another protocol version,
  // an OV_SEC_* code when the broker or the login is refused;
  // OV_PERMISSION_DENIED when a Unix socket is not the trusted broker's.
  OvResult connect();
  void disconnect();
  // True when the broker has closed its end (checked without waiting).
  bool peerClosed() const;
  const std::string& authToken() const { return token_; }

  // Sends one frame: the encoded `prefix`, then the `tail` bytes uncopied.
  // OV_CLIENT_NOT_CONNECTED when the connection is gone: nothing was
  // delivered then, so the caller may reconnect and send again.
  OvResult send(protocol::Operation op, uint64_t requestId, const std::vector<uint8_t>& prefix,
                protocol::ValueBytes tail, transport::Deadline deadline);
  // Waits for the answer to `requestId`; answers to earlier requests that
  // timed out are skipped. The answer's code goes to `result`, its value to
  // `value` (read straight into the Variant's buffer when large).
  // OV_TIMEOUT, or OV_COMMUNICATION_ERROR when the connection broke while
  // waiting (the request may have been carried out).
  OvResult receiveValue(uint64_t requestId, OvResult& result, Variant& value, transport::Deadline deadline);
  // The same for any answer: its header and body.
  OvResult receive(uint64_t requestId, protocol::FrameHeader& header, std::vector<uint8_t>& body,
                   transport::Deadline deadline);

 private:
  OvResult readHeader(uint64_t requestId, protocol::FrameHeader& header, transport::Deadline deadline);
  // Reads what comes within the spin budget into in_; true when anything
  // came or the stream failed (the blocking read then reports it).
  bool spinRead(bool& descheduled);
  OvResult readBody(uint8_t* out, size_t size, transport::Deadline deadline);
  OvResult fail(OvResult result);

  const transport::ConnectorPtr connector_;
  const uint64_t instance_;
  transport::SpinPolicy spin_;
  std::unique_ptr<transport::Stream> stream_;
  std::string token_;
  std::vector<uint8_t> in_;
  size_t inBegin_ = 0;
  size_t inEnd_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace orvane::client
