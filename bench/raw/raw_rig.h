// The raw relay set up: raw-broker and raw-provider in processes of their
// own on a fresh socket, and the client side that this process plays.
#pragma once

#include <cstdint>
#include <string>

#include "common/child_process.h"
#include "common/fd.h"
#include "common/temp_dir.h"

namespace bench::raw {

class RawRig {
 public:
  // Finds raw-broker and raw-provider in `binDir`; throws std::runtime_error
  // when either does not start.
  explicit RawRig(const std::string& binDir);
  RawRig(const RawRig&) = delete;
  RawRig& operator=(const RawRig&) = delete;

  const std::string& socketPath() const { return socketPath_; }

 private:
  TempDir dir_;
  std::string socketPath_;
  ChildProcess broker_;
  ChildProcess provider_;
};

class RelayClient {
 public:
  // Connects to the rig's broker as its client.
  explicit RelayClient(const RawRig& rig);
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  // One 32-byte request and its answer; false unless the answer carries
  // this request's number and the provider's mark.
  bool roundTrip();

 private:
  Fd socket_;
  uint64_t sequence_ = 0;
};

}  // namespace bench::raw
