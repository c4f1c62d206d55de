// How a client or provider reaches its broker: connect, (TLS,) hello.
// IpcConnector serves "ipc://", TlsConnector "tcp://" (tcp_remote.h).
// A connector is immutable once made and may be used from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "middleware/ov_result.h"
#include "transport/handshake.h"
#include "transport/stream.h"
#include "transport/tls_context.h"

namespace orvane::transport {

class Connector {
 public:
  virtual ~Connector() = default;
  // One attempt. OV_OK with a greeted stream and its auth token; the
  // codes of performHello; OV_CLIENT_NOT_CONNECTED when nothing answers;
  // OV_SEC_INVALIDSESSION when a TLS broker is not trusted;
  // OV_PERMISSION_DENIED when a Unix socket is not the trusted broker's.
  virtual OvResult connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                           std::string& token) const = 0;
  // How long one attempt may take.
  virtual uint32_t connectTimeoutMs() const = 0;
};

using ConnectorPtr = std::shared_ptr<const Connector>;

class IpcConnector final : public Connector {
 public:
  // `trustedUids`: users besides ours and root whose broker is trusted
  // (see broker_trust.h); the checks run before anything is sent.
  // `login`: a broker user to log in as (empty: known by our uid).
  explicit IpcConnector(std::string socketPath, std::vector<uid_t> trustedUids = {}, Credentials login = {})
      : socketPath_(std::move(socketPath)), trustedUids_(std::move(trustedUids)), login_(std::move(login)) {}
  OvResult connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                   std::string& token) const override;
  uint32_t connectTimeoutMs() const override { return 2000; }

 private:
  const std::string socketPath_;
  const std::vector<uid_t> trustedUids_;
  const Credentials login_;
};

struct TlsEndpoint {
  std::string host;
  uint16_t port = 0;
  Credentials credentials;
  TlsContextPtr context;
  bool checkHostName = false;  // with a CA file
};

class TlsConnector final : public Connector {
 public:
  explicit TlsConnector(TlsEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
  // Wipes the password.
  ~TlsConnector() override;
  OvResult connect(PeerRole role, uint64_t instance, Deadline deadline, std::unique_ptr<Stream>& out,
                   std::string& token) const override;
  uint32_t connectTimeoutMs() const override { return 5000; }

 private:
  TlsEndpoint endpoint_;
};

}  // namespace orvane::transport
