#include "system/system_factory.h"

#include "client/client_settings.h"
#include "client/ipc_client.h"
#include "provider/ipc_provider.h"

namespace orvane::system {

IOrvaneClient* SystemFactory::createClient(const std::string& remote) {
  client::ClientSettings settings;
  if (!client::parseIpcRemote(remote, settings)) return nullptr;
  return new client::IpcClient(socketPath_, settings);
}

IOrvaneProvider* SystemFactory::createProvider(const std::string& remote) {
  client::ClientSettings remoteSettings;
  if (!client::parseIpcRemote(remote, remoteSettings)) return nullptr;
  provider::ProviderSettings settings;
  settings.trustedBrokerUids = remoteSettings.trustedBrokerUids;
  return new provider::IpcProvider(socketPath_, settings);
}

}  // namespace orvane::system
