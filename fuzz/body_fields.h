// Reads a frame body the way the broker, clients and providers read the
// bodies of its operation, touching every field, so that a fuzz target
// reaches each decoder with what the frame assembler produced.
#pragma once

#include "protocol/frame_assembler.h"

namespace orvane::fuzz {

// Returns the number of fields read; never reads past the body.
size_t readBodyFields(const protocol::InFrame& frame);

// Takes what a target read, so that the compiler cannot drop the reads.
void consume(size_t touched);

}  // namespace orvane::fuzz
