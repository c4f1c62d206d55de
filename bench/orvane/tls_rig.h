// orvane-broker listening on TCP (127.0.0.1, an ephemeral port) beside its
// IPC socket, with one user made by `orvane-broker user add`, and
// orvane-bench-provider reaching it over IPC or over TLS.
#pragma once

#include <memory>
#include <string>

#include "common/child_process.h"
#include "common/temp_dir.h"

namespace bench::orvane_bench {

class TlsRig {
 public:
  enum class ProviderLink { Ipc, Tls };
  // Throws std::runtime_error when a program does not start.
  TlsRig(const std::string& binDirectory, ProviderLink link);
  TlsRig(const TlsRig&) = delete;
  TlsRig& operator=(const TlsRig&) = delete;

  const std::string& ipcPath() const { return dir_.path(); }
  // "tcp://USER:PASSWORD@127.0.0.1:PORT?fingerprint=..."
  const std::string& remote() const { return remote_; }
  // The broker's certificate and key (PEM), which it generated.
  std::string certificateFile() const { return dir_.file("broker.crt"); }
  std::string keyFile() const { return dir_.file("broker.key"); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> broker_;
  std::unique_ptr<ChildProcess> provider_;
  std::string remote_;
};

}  // namespace bench::orvane_bench
