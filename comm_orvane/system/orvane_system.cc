#include "middleware/orvane_system.h"

#include <iostream>

#include "system/orvane_system_impl.h"
#include "transport/debug_log.h"

namespace orvane {
namespace {

// An error names paths, which come from the caller and may be of any size:
// the log gets their start and end.
std::string cutForLog(const std::string& text) {
  constexpr size_t kHead = 300;
  constexpr size_t kTail = 100;
  if (text.size() <= kHead + kTail) return text;
  return text.substr(0, kHead) + "...(" + std::to_string(text.size() - kHead - kTail) + " bytes cut)..." +
         text.substr(text.size() - kTail);
}

}  // namespace

OrvaneSystem::OrvaneSystem(std::string ipcPath) : impl_(std::make_unique<Impl>(std::move(ipcPath))) {}

OrvaneSystem::~OrvaneSystem() { stop(true); }

OvResult OrvaneSystem::start(bool startBroker) {
  if (!startBroker || impl_->broker != nullptr) return OV_OK;
  broker::BrokerOptions options;
  options.ipcPath = impl_->ipcPath;
  if (transport::debugLogEnabled()) {
    options.log.level = broker::LogLevel::Info;
    options.log.sink = [](broker::LogLevel, const std::string& line) { transport::writeDebugLine("broker", line); };
  }
  auto broker = std::make_unique<broker::Broker>(options);
  std::string error;
  const OvResult result = broker->start(error);
  if (result == OV_ALREADY_EXISTS) {
    // A live broker serves the endpoint, which is what a second process on
    // the same directory wants: the system's clients reach that one.
    std::cerr << "orvane: broker not started, using the running one: " << cutForLog(error) << std::endl;
    return OV_OK;
  }
  if (ovIsBad(result)) {
    std::cerr << "orvane: broker not started: " << cutForLog(error) << std::endl;
    return result;
  }
  if (!broker->tcpAddress().empty()) {
    // Its owner turned TCP on (broker.conf) and needs the fingerprint to give to remote peers.
    std::cerr << "orvane: broker listening on tcp://" << broker->tcpAddress() << " fingerprint "
              << broker->certificateFingerprint() << std::endl;
  }
  impl_->broker = std::move(broker);
  return OV_OK;
}

bool OrvaneSystem::stop(bool) {
  // Clients and providers hold nothing of the system but the socket path,
  // so stopping the broker is all there is; it never fails.
  if (impl_->broker != nullptr) {
    impl_->broker->stop();
    impl_->broker.reset();
  }
  return true;
}

IOrvaneFactory3* OrvaneSystem::factory() { return &impl_->factory; }

IOrvaneFactory5* OrvaneSystem::factory5() { return &impl_->factory; }

IPipelineFactory* OrvaneSystem::pipelineFactory() { return &impl_->factory; }

IFlatbufferJson* OrvaneSystem::jsonConverter() { return &impl_->json; }

const std::string& OrvaneSystem::ipcPath() const { return impl_->ipcPath; }

}  // namespace orvane
