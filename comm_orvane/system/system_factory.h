// The factories of a system: they make clients and providers for the
// remote strings we understand, and null for any other.
//
//   "ipc://[?requestTimeout=<ms>]"  clients and providers of the broker on
//                                   the system's IPC socket, through the
//                                   broker's in-process channel when it runs
//                                   in this process (transport/remote_options.h)
//   "tcp://USER:PASSWORD@HOST:PORT?fingerprint=...|ca=..."
//                                   clients and providers of a broker on
//                                   TCP, over TLS 1.3 (transport/tcp_remote.h)
#pragma once

#include <string>

#include "client/client_settings.h"
#include "middleware/i_pipelined_client.h"
#include "middleware/orvane_factory.h"
#include "transport/connector.h"

namespace orvane::system {

class SystemFactory final : public IOrvaneFactory5, public IPipelineFactory {
 public:
  explicit SystemFactory(std::string socketPath) : socketPath_(std::move(socketPath)) {}
  SystemFactory(const SystemFactory&) = delete;
  SystemFactory& operator=(const SystemFactory&) = delete;
  ~SystemFactory() = default;

  IOrvaneClient* createClient(const std::string& remote) override;
  IOrvaneProvider* createProvider(const std::string& remote) override;
  IPipelinedClient* createPipelinedClient(const std::string& remote, AnswerSink sink, bool ownerReads) override;

 private:
  // Null for a remote string we do not accept.
  transport::ConnectorPtr connectorFor(const std::string& remote, client::ClientSettings& settings) const;

  const std::string socketPath_;
};

}  // namespace orvane::system
