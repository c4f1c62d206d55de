// Our path set up: orvane-broker and orvane-bench-provider in processes of
// their own on a fresh IPC directory, and a client of that broker in this
// process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "middleware/orvane_system.h"

namespace bench::orvane_bench {

class OrvaneRig {
 public:
  // `prepare` gets the IPC directory before the broker starts in it.
  // Throws std::runtime_error when either program does not start.
  OrvaneRig(const std::string& brokerProgram, const std::string& providerProgram,
            const std::function<void(const std::string& dir)>& prepare = nullptr);
  OrvaneRig(const OrvaneRig&) = delete;
  OrvaneRig& operator=(const OrvaneRig&) = delete;

  const std::string& ipcPath() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool prepared_;
  ChildProcess broker_;
  ChildProcess provider_;
};

// A started system without a broker of its own and a client of the broker
// in `ipcPath`, connected; the client goes before the system stops.
class OrvaneConnection {
 public:
  // Throws std::runtime_error when the client does not reach the broker.
  explicit OrvaneConnection(const std::string& ipcPath, const std::string& remote = "ipc://");
  ~OrvaneConnection();
  OrvaneConnection(const OrvaneConnection&) = delete;
  OrvaneConnection& operator=(const OrvaneConnection&) = delete;

  orvane::IOrvaneClient& client() { return *client_; }

 private:
  orvane::OrvaneSystem system_;
  std::unique_ptr<orvane::IOrvaneClient> client_;
};

}  // namespace bench::orvane_bench
