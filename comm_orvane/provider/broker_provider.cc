/*
 * Puts the provider interface in front of a shared ProviderEngine, to which nearly every call is
 * passed with its result returned unchanged. What is done here is loading schema files, turning
 * path lists into Variants and keeping the token that getAuthToken() refers to. The engine is
 * shared so that it can outlive this object, whose destructor shuts it down first.
 */
#include "provider/broker_provider.h"

#include <flatbuffers/reflection_generated.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace orvane::provider {

namespace {

// Binary schemas larger than this are refused before they are read.
constexpr std::streamoff kMaxSchemaFileSize = 64 * 1024 * 1024;

OvResult readSchemaFile(const std::string& path, Variant& type) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return OV_INVALID_VALUE;
  // The file was opened at its end, so the position is its size. A failed tellg() gives -1, which
  // the next check refuses together with an empty file; exactly 64 MiB still passes.
  const std::streamoff size = file.tellg();
  if (size <= 0 || size > kMaxSchemaFileSize) return OV_INVALID_VALUE;
  // Back to the start, or the read below would find nothing.
  file.seekg(0);
  OvResult result = type.setBuffer(VariantType::Flatbuffers, static_cast<uint64_t>(size));
  if (ovIsBad(result)) return result;
  if (!file.read(static_cast<char*>(type.data()), size)) return OV_INVALID_VALUE;
  const auto* bytes = static_cast<const uint8_t*>(type.data());
  flatbuffers::Verifier verifier(bytes, static_cast<size_t>(size));
  if (!reflection::SchemaBufferHasIdentifier(bytes) || !reflection::VerifySchemaBuffer(verifier)) {
    type.clear();
    return OV_INVALID_VALUE;
  }
  return OV_OK;
}

// Gives both path getters the same result form, and hands a failure to build the array on to their
// callers.
OvResult toStringList(const std::vector<std::string>& names, Variant& out) { return out.setArrayOfStrings(names); }

}  // namespace

BrokerProvider::BrokerProvider(transport::ConnectorPtr connector, ProviderSettings settings)
    : engine_(std::make_shared<ProviderEngine>(std::move(connector), settings)) {}

BrokerProvider::BrokerProvider(std::string socketPath, ProviderSettings settings)
    : BrokerProvider(std::make_shared<transport::IpcConnector>(std::move(socketPath), settings.trustedBrokerUids),
                     settings) {}

BrokerProvider::~BrokerProvider() {
  // Ends the middleware thread while the engine is whole; callbacks that
  // still hold a reference then find no connection and do nothing.
  engine_->shutdown();
}

OvResult BrokerProvider::registerTypeVariant(const std::string& address, const Variant& type) {
  return engine_->registerType(address, type);
}

OvResult BrokerProvider::registerType(const std::string& address, const std::string& bfbsPath) {
  // The schema is loaded into a local Variant, so a file that fails to load never reaches the
  // engine.
  Variant type;
  const OvResult result = readSchemaFile(bfbsPath, type);
  if (ovIsBad(result)) return result;
  return engine_->registerType(address, type);
}

OvResult BrokerProvider::getRegisteredType(const std::string& address, Variant& type) {
  return engine_->getRegisteredType(address, type);
}

OvResult BrokerProvider::unregisterType(const std::string& address) { return engine_->unregisterType(address); }

// The node is passed as a plain pointer, so it must stay alive until unregisterNode() or stop()
// has returned; a later start() needs it again if it is still registered.
OvResult BrokerProvider::registerNode(const std::string& address, IProviderNode* node) {
  return engine_->registerNode(address, node);
}

OvResult BrokerProvider::unregisterNode(const std::string& address) { return engine_->unregisterNode(address); }

OvResult BrokerProvider::setNodeTimeout(IProviderNode* node, uint32_t timeoutMs) {
  return engine_->setNodeTimeout(node, timeoutMs);
}

OvResult BrokerProvider::start() { return engine_->start(); }

OvResult BrokerProvider::stop() { return engine_->stop(); }

bool BrokerProvider::isConnected() { return engine_->isConnected(); }

const Variant& BrokerProvider::getAuthToken() {
  // Each call overwrites the one token_ member, so references from earlier calls show the new text
  // as well. A caller that wants to keep a token must copy it, at the latest before this object is
  // destroyed.
  token_.setString(engine_->authToken());
  return token_;
}

OvResult BrokerProvider::getRegisteredNodePaths(Variant& paths) {
  return toStringList(engine_->registeredPaths(), paths);
}

OvResult BrokerProvider::getRejectedNodePaths(Variant& paths) { return toStringList(engine_->rejectedPaths(), paths); }

OvResult BrokerProvider::publishEvent(const Variant& data, const Variant& eventInfo) {
  return engine_->publishEvent(data, eventInfo);
}

OvResult BrokerProvider::setNodeReportsChanges(IProviderNode* node, bool reports) {
  return engine_->setNodeReportsChanges(node, reports);
}

OvResult BrokerProvider::reportChange(const std::string& address, OvResult status, const Variant* value) {
  // The pointer goes on as it came, null included, so a report without a value stays distinct from
  // one with an empty Variant.
  return engine_->reportChange(address, status, value);
}

}  // namespace orvane::provider
