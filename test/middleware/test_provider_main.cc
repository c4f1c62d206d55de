// A provider in a process of its own for the tests that cross processes:
//   orvane_test_provider IPC_DIR PATTERN [hold]
// serves PATTERN with a node that answers reads with the string
// "from <pid>" (or, with "hold", never answers), prints "registered" once
// the broker accepted it, and runs until killed.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "middleware/orvane_system.h"

namespace {

class ProcessNode final : public orvane::IProviderNode {
 public:
  explicit ProcessNode(bool hold) : hold_(hold) {}
  void onCreate(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onRemove(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onBrowse(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onRead(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onWrite(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onMetadata(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }

 private:
  void answer(const orvane::ResponseCallback& callback) {
    if (hold_) {
      std::cout << "holding" << std::endl;
      return;
    }
    orvane::Variant value;
    value.setString("from " + std::to_string(::getpid()));
    callback(OV_OK, &value);
  }
  bool hold_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  orvane::OrvaneSystem system(argv[1]);
  system.start(false);
  ProcessNode node(argc > 3 && std::strcmp(argv[3], "hold") == 0);
  orvane::IOrvaneProvider* provider = system.factory5()->createProvider("ipc://");
  provider->start();
  const OvResult result = provider->registerNode(argv[2], &node);
  if (ovIsBad(result) || !provider->isConnected()) {
    std::cout << "failed " << result << std::endl;
    delete provider;
    return 1;
  }
  std::cout << "registered" << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
