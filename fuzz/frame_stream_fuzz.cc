// Fuzz target: a byte stream as any peer of a connection receives it, cut
// into reads of varying size, through the frame assembler and the body
// decoders. Outside input: whatever a peer writes to a socket.
#include <cstring>

#include "body_fields.h"
#include "fuzz_input.h"
#include "protocol/frame_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvane::protocol::FrameAssembler;
  orvane::fuzz::FuzzInput input(data, size);
  const uint8_t cutChoice = input.takeByte();
  // A small read buffer as well as the default one, so that the path of
  // bodies larger than the buffer is reached by small inputs.
  FrameAssembler assembler(cutChoice & 1 ? 64 : 64 * 1024);
  orvane::protocol::InFrame frame;
  uint8_t choice = cutChoice;
  while (input.restSize() > 0) {
    choice = static_cast<uint8_t>(choice * 31 + 7);
    uint8_t* target = assembler.writable();  // may make room first
    const size_t chunk = std::min(input.nextChunk(choice, 4096), assembler.writableSize());
    if (chunk == 0) return 0;
    std::memcpy(target, input.rest(), chunk);
    assembler.commit(chunk);
    input.skip(chunk);
    for (;;) {
      const FrameAssembler::Next next = assembler.next(frame);
      if (next == FrameAssembler::Next::Malformed) return 0;  // the owner drops the connection
      if (next == FrameAssembler::Next::NeedMore) break;
      orvane::fuzz::readBodyFields(frame);
    }
  }
  return 0;
}
