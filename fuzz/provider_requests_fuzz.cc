// Fuzz target: the requests a provider of the library reads from its broker.
// A fake broker greets a fresh provider, confirms its registration, then
// writes the input (node requests of any shape, answers to nothing, unknown
// operations) followed by one well-formed read, and reads what the provider
// answers until that read is answered or the provider drops the connection.
// The provider's node answers every request at once, as native nodes do.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fake_broker.h"
#include "fuzz_input.h"
#include "middleware/orvane_system.h"
#include "protocol/body_writer.h"

namespace {

using namespace std::chrono_literals;
using orvane::Variant;
using orvane::fuzz::FakeBroker;
using orvane::protocol::FrameHeader;
using orvane::protocol::Operation;

constexpr uint64_t kLastRequestId = 0x5eed;

class EchoNode : public orvane::IProviderNode {
 public:
  void onRead(const std::string& address, const Variant* data, const orvane::ResponseCallback& callback) override {
    Variant value;
    value.setString(address);
    callback(OV_OK, data != nullptr ? data : &value);
  }
  void onWrite(const std::string&, const Variant* data, const orvane::ResponseCallback& callback) override {
    callback(data != nullptr ? OV_OK : OV_INVALID_VALUE, nullptr);
  }
  void onCreate(const std::string&, const Variant* data, const orvane::ResponseCallback& callback) override {
    callback(OV_OK, data);
  }
  void onRemove(const std::string&, const orvane::ResponseCallback& callback) override { callback(OV_OK, nullptr); }
  void onBrowse(const std::string&, const orvane::ResponseCallback& callback) override {
    Variant children;
    children.setArrayOfStrings(std::vector<std::string>{"x"});
    callback(OV_OK, &children);
  }
  void onMetadata(const std::string&, const orvane::ResponseCallback& callback) override {
    callback(OV_UNSUPPORTED, nullptr);
  }
};

struct ProviderSide {
  FakeBroker broker;
  orvane::OrvaneSystem system{broker.directory()};
  EchoNode node;
  ProviderSide() { system.start(false); }
};

std::vector<uint8_t> lastRead() {
  std::vector<uint8_t> body;
  orvane::protocol::BodyWriter writer(body);
  writer.putString("last/read");
  writer.putI32(0);  // "unknown": no argument
  writer.putU64(0);
  FrameHeader header;
  header.operation = Operation::Read;
  header.requestId = kLastRequestId;
  header.bodySize = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> frame(orvane::protocol::kHeaderSize);
  orvane::protocol::encodeHeader(header, frame.data());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// The broker's side of one input, on a thread of its own while the
// provider starts on the target's thread.
void playBroker(FakeBroker& broker, const uint8_t* requests, size_t size) {
  const orvane::transport::OwnedFd connection = broker.accept(2000ms);
  if (!connection.valid()) return;
  const int fd = connection.get();
  FrameHeader header;
  std::vector<uint8_t> body;
  bool registered = false;
  if (FakeBroker::greet(fd)) {
    while (!registered && FakeBroker::readFrame(fd, header, body, 2000ms)) {
      if (header.operation != Operation::RegisterNode) continue;
      FrameHeader verdict;
      verdict.operation = Operation::Response;
      verdict.requestId = header.requestId;
      registered = FakeBroker::writeFrame(fd, verdict, {});
    }
  }
  if (registered && FakeBroker::writeAll(fd, requests, size)) {
    const std::vector<uint8_t> last = lastRead();
    FakeBroker::writeAll(fd, last.data(), last.size());
    while (FakeBroker::readFrame(fd, header, body, 200ms)) {
      if (header.requestId == kLastRequestId) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ProviderSide side;
  std::thread broker([&] { playBroker(side.broker, data, size); });
  std::unique_ptr<orvane::IOrvaneProvider> provider(side.system.factory5()->createProvider("ipc://"));
  if (!provider) std::abort();
  provider->registerNode("**", &side.node);
  provider->start();
  broker.join();
  provider->stop();
  return 0;
}
