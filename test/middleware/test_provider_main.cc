// A provider in a process of its own for the tests that cross processes:
//   orvane_test_provider IPC_DIR PATTERN [hold|latin1]
// serves PATTERN with a node that answers reads with the string
// "from <pid>" (with "hold" never, with "latin1" the text "caf\xe9", which
// is not UTF-8, as a C++ provider may send), prints "registered" once the
// broker accepted it, and runs until killed.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "middleware/orvane_system.h"

namespace {

class ProcessNode final : public orvane::IProviderNode {
 public:
  enum class Answer { FromPid, Hold, Latin1 };
  explicit ProcessNode(Answer answer) : answer_(answer) {}
  void onCreate(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onRemove(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onBrowse(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onRead(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onWrite(const std::string&, const orvane::Variant*, const orvane::ResponseCallback& cb) override { answer(cb); }
  void onMetadata(const std::string&, const orvane::ResponseCallback& cb) override { answer(cb); }

 private:
  void answer(const orvane::ResponseCallback& callback) {
    if (answer_ == Answer::Hold) {
      std::cout << "holding" << std::endl;
      return;
    }
    orvane::Variant value;
    value.setString(answer_ == Answer::Latin1 ? "caf\xe9" : "from " + std::to_string(::getpid()));
    callback(OV_OK, &value);
  }
  Answer answer_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  orvane::OrvaneSystem system(argv[1]);
  system.start(false);
  const char* mode = argc > 3 ? argv[3] : "";
  ProcessNode node(std::strcmp(mode, "hold") == 0     ? ProcessNode::Answer::Hold
                   : std::strcmp(mode, "latin1") == 0 ? ProcessNode::Answer::Latin1
                                                      : ProcessNode::Answer::FromPid);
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
