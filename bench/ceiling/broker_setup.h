// One broker under test for the ceiling benchmark: orvane-broker (with the
// memory provider on kMemoryPattern) and orvane-bench-provider in
// processes of their own on a fresh IPC directory, and the memory node
// that the clients read created.
#pragma once

#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"

namespace bench::ceiling {

inline constexpr const char* kMemoryAddress = "memory/ceiling";

class BrokerSetup {
 public:
  // `brokerArguments` follow the program and its --ipc and --memory.
  // Throws std::runtime_error when a program does not start.
  BrokerSetup(const std::string& brokerProgram, const std::vector<std::string>& brokerArguments,
              const std::string& providerProgram);
  BrokerSetup(const BrokerSetup&) = delete;
  BrokerSetup& operator=(const BrokerSetup&) = delete;

  const std::string& ipcPath() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  ChildProcess broker_;
  ChildProcess provider_;
};

}  // namespace bench::ceiling
