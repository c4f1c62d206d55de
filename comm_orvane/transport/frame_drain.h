// Reading the frames that a non-blocking stream holds, for the peers that
// wait for readiness and then read until the stream has nothing more.
#pragma once

#include "protocol/frame_assembler.h"
#include "transport/stream.h"

namespace orvane::transport {

enum class Drained {
  Empty,    // the stream has nothing more for now
  Lost,     // it failed, or sent a malformed frame
  Stopped,  // onFrame asked to stop
};

// Reads `stream` until it would block, handing each whole frame to
// `onFrame`, which returns false to stop at once (its owner may have ended
// the connection from inside it). Readiness of the descriptor alone never
// says the stream is empty: a TLS stream may hold decrypted bytes that no
// readiness announces.
template <typename OnFrame>
Drained drainFrames(Stream& stream, protocol::FrameAssembler& assembler, protocol::InFrame& frame, OnFrame onFrame) {
  for (;;) {
    size_t count = 0;
    const OvResult read = stream.readAvailable(assembler.writable(), assembler.writableSize(), count);
    if (read == OV_WOULD_BLOCK) return Drained::Empty;
    if (ovIsBad(read)) return Drained::Lost;
    assembler.commit(count);
    for (;;) {
      const auto next = assembler.next(frame);
      if (next == protocol::FrameAssembler::Next::NeedMore) break;
      if (next == protocol::FrameAssembler::Next::Malformed) return Drained::Lost;
      if (!onFrame(frame)) return Drained::Stopped;
    }
  }
}

}  // namespace orvane::transport
