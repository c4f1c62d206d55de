#include "system/system_factory.h"

#include "client/broker_client.h"
#include "client/pipelined_client.h"
#include "provider/broker_provider.h"
#include "transport/in_process_endpoint.h"
#include "transport/tcp_remote.h"

namespace orvane::system {

transport::ConnectorPtr SystemFactory::connectorFor(const std::string& remote, client::ClientSettings& settings) const {
  transport::Credentials login;
  if (transport::parseIpcRemote(remote, settings, login)) {
    auto socket = std::make_shared<transport::IpcConnector>(socketPath_, settings.trustedBrokerUids, login);
    if (!settings.inProcess) return socket;
    return std::make_shared<transport::InProcessConnector>(socketPath_, std::move(socket), std::move(login));
  }
  transport::TcpRemote tcp;
  if (!transport::parseTcpRemote(remote, tcp)) return nullptr;
  static_cast<transport::RemoteOptions&>(settings) = tcp.settings;
  return transport::makeTcpConnector(tcp);
}

IOrvaneClient* SystemFactory::createClient(const std::string& remote) {
  client::ClientSettings settings;
  transport::ConnectorPtr connector = connectorFor(remote, settings);
  if (connector == nullptr) return nullptr;
  return new client::BrokerClient(std::move(connector), settings);
}

IPipelinedClient* SystemFactory::createPipelinedClient(const std::string& remote, AnswerSink sink, bool ownerReads) {
  client::ClientSettings settings;
  transport::ConnectorPtr connector = connectorFor(remote, settings);
  if (connector == nullptr) return nullptr;
  return new client::PipelinedClient(std::move(connector), settings, std::move(sink), ownerReads);
}

IOrvaneProvider* SystemFactory::createProvider(const std::string& remote) {
  client::ClientSettings settings;
  transport::ConnectorPtr connector = connectorFor(remote, settings);
  if (connector == nullptr) return nullptr;
  provider::ProviderSettings providerSettings;
  providerSettings.spinUs = settings.spinUs;
  return new provider::BrokerProvider(std::move(connector), providerSettings);
}

}  // namespace orvane::system
