// IOrvaneProvider for "ipc://" and "tcp://": registers nodes and types with
// the broker of the system's IPC socket, or with a broker on TCP (TLS and a
// login), and serves requests for its nodes.
//
// Semantics the callers rely on:
//  - registerNode before start() only records the node (OV_OK); start()
//    connects and registers everything recorded.
//  - registerNode while connected returns the broker's verdict: OV_OK, or
//    OV_ALREADY_EXISTS when another provider owns the address (it is then
//    listed by getRejectedNodePaths and forgotten here). While not
//    connected it returns OV_OK and registers on (re)connect.
//  - start() returns OV_OK also when no broker is reachable yet; it keeps
//    reconnecting with back-off, and isConnected() tells. A broker that
//    refuses us (ovIsRefusal: an OV_SEC_* code, or OV_VERSION_MISMATCH)
//    makes start() return that code, and the provider stays stopped; one
//    that is not trusted makes it return OV_PERMISSION_DENIED, and it
//    keeps trying.
//  - stop() disconnects and keeps the registrations for a later start();
//    it and unregisterNode return only when no call into the node(s)
//    concerned is in progress or can start.
//  - A ResponseCallback answers once (later calls are ignored), from any
//    thread, also after this object is gone (then it does nothing).
//
// Threading: see provider_engine.h.
#pragma once

#include <memory>
#include <string>

#include "middleware/i_orvane_provider.h"
#include "provider/provider_engine.h"

namespace orvane::provider {

class BrokerProvider final : public IOrvaneProvider {
 public:
  explicit BrokerProvider(transport::ConnectorPtr connector, ProviderSettings settings = {});
  // A provider of the broker on this Unix socket.
  explicit BrokerProvider(std::string socketPath, ProviderSettings settings = {});
  BrokerProvider(const BrokerProvider&) = delete;
  BrokerProvider& operator=(const BrokerProvider&) = delete;
  ~BrokerProvider() override;

  OvResult registerTypeVariant(const std::string& address, const Variant& type) override;
  // Reads and verifies the binary schema file, then registers it.
  OvResult registerType(const std::string& address, const std::string& bfbsPath) override;
  OvResult getRegisteredType(const std::string& address, Variant& type) override;
  OvResult unregisterType(const std::string& address) override;
  OvResult registerNode(const std::string& address, IProviderNode* node) override;
  OvResult unregisterNode(const std::string& address) override;
  OvResult setNodeTimeout(IProviderNode* node, uint32_t timeoutMs) override;
  OvResult start() override;
  OvResult stop() override;
  bool isConnected() override;
  const Variant& getAuthToken() override;
  OvResult getRegisteredNodePaths(Variant& paths) override;
  OvResult getRejectedNodePaths(Variant& paths) override;
  // Sent to the broker, which hands the event at once to every subscriber
  // of the node the EventInfo names (an event for a node this provider does
  // not serve is counted and dropped there). OV_CLIENT_NOT_CONNECTED while
  // not connected.
  OvResult publishEvent(const Variant& data, const Variant& eventInfo) override;
  OvResult setNodeReportsChanges(IProviderNode* node, bool reports) override;
  OvResult reportChange(const std::string& address, OvResult status, const Variant* value) override;

 private:
  std::shared_ptr<ProviderEngine> engine_;
  Variant token_;
};

}  // namespace orvane::provider
