// Fuzz target: the answers a client of the library reads from its broker.
// A fake broker greets the client (or, as the input says, answers its hello
// with the input itself), reads one request and answers it with the input:
// frames whose request id may be made to match, bodies of any shape. The
// client's call must return a code, whatever it was sent.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "fake_broker.h"
#include "fuzz_input.h"
#include "middleware/bulk.h"
#include "middleware/orvane_system.h"

namespace {

using namespace std::chrono_literals;
using orvane::fuzz::FakeBroker;

struct Answer {
  bool replaceHello = false;
  bool matchRequestId = false;
  std::vector<uint8_t> bytes;
};

class AnsweringBroker {
 public:
  AnsweringBroker() : server_([this] { serve(); }) {}
  ~AnsweringBroker() {
    stopping_ = true;
    server_.join();
  }
  const std::string& directory() const { return broker_.directory(); }
  void setAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  void serve() {
    while (!stopping_) {
      const orvane::transport::OwnedFd connection = broker_.accept(50ms);
      if (!connection.valid()) continue;
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = answer_;
      }
      answerOne(connection.get(), answer);
    }
  }

  static void answerOne(int fd, Answer& answer) {
    orvane::protocol::FrameHeader header;
    std::vector<uint8_t> body;
    if (answer.replaceHello) {
      if (FakeBroker::readFrame(fd, header, body, 1000ms))
        FakeBroker::writeAll(fd, answer.bytes.data(), answer.bytes.size());
      return;
    }
    if (!FakeBroker::greet(fd) || !FakeBroker::readFrame(fd, header, body, 1000ms)) return;
    if (answer.matchRequestId && answer.bytes.size() >= orvane::protocol::kHeaderSize) {
      for (int i = 0; i < 8; ++i) answer.bytes[16 + i] = static_cast<uint8_t>(header.requestId >> (8 * i));
    }
    FakeBroker::writeAll(fd, answer.bytes.data(), answer.bytes.size());
  }

  FakeBroker broker_;
  std::mutex mutex_;
  Answer answer_;
  std::atomic<bool> stopping_{false};
  std::thread server_;
};

struct ClientUnderTest {
  AnsweringBroker broker;
  orvane::OrvaneSystem system{broker.directory()};
  std::unique_ptr<orvane::IOrvaneClient> client;
  ClientUnderTest() {
    system.start(false);
    client.reset(system.factory()->createClient("ipc://?requestTimeout=300"));
    if (!client) std::abort();
    // Heartbeats and reconnects would take the fake broker's answers out of
    // turn; an input's call should be the one that gets it.
    client->setTimeout(orvane::TimeoutSetting::Ping, 600000);
    client->setTimeout(orvane::TimeoutSetting::Reconnect, 600000);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ClientUnderTest under;
  orvane::fuzz::FuzzInput input(data, size);
  const uint8_t operation = input.takeByte();
  const uint8_t flags = input.takeByte();
  Answer answer;
  answer.replaceHello = (flags & 3) == 3;
  answer.matchRequestId = (flags & 4) == 0;
  answer.bytes.assign(input.rest(), input.rest() + input.restSize());
  under.broker.setAnswer(std::move(answer));

  orvane::IOrvaneClient& client = *under.client;
  orvane::Variant value;
  value.setDouble(1.5);
  std::vector<orvane::BulkRequest> requests(2);
  requests[0].address = "a";
  requests[1].address = "b/c";
  std::vector<orvane::BulkResult> results;
  switch (operation % 8) {
    case 0:
      client.readSync("a", value, "");
      break;
    case 1:
      client.writeSync("a", value, "");
      break;
    case 2:
      client.browseSync("a", value, "");
      break;
    case 3:
      client.readMetadataSync("a", value, "");
      break;
    case 4:
      client.createSync("a", value, "");
      break;
    case 5:
      client.bulkReadSync(requests, results, "");
      break;
    case 6:
      client.bulkWriteSync(requests, results, "");
      break;
    default:
      client.pingSync();
      break;
  }
  return 0;
}
