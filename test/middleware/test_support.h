// Helpers shared by the middleware tests: a temporary IPC directory, the
// broker fixture, a scripted provider node, child processes, and bounded
// waits.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker/broker.h"
#include "middleware/i_provider_node.h"
#include "middleware/orvane_system.h"
#include "transport/owned_fd.h"
#include "variant/variant.h"

namespace orvane::test {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The set-up most middleware tests share: a fresh IPC directory, a broker
// of this process on it, and a system of this process that reaches that
// broker as "ipc://". A fixture derives from it and adds its clients and
// providers as members of its own: they go before the system and the
// broker, which go before the directory.
class BrokerTest : public ::testing::Test {
 protected:
  // Starts a broker on dir_ with `options` (their ipcPath is dir_); a
  // fatal failure when it does not start (ASSERT_NO_FATAL_FAILURE in SetUp).
  void startBroker(broker::BrokerOptions options = {});
  // The system of dir_, started without a broker of its own.
  void makeSystem();
  const broker::BrokerCounters& counters() const { return broker_->counters(); }

  TempDir dir_;
  std::unique_ptr<broker::Broker> broker_;
  std::unique_ptr<OrvaneSystem> system_;
};

// A user account of its own for one test (useradd), removed with it; uid 0
// when it could not be made.
class TemporaryUser {
 public:
  TemporaryUser();
  TemporaryUser(const TemporaryUser&) = delete;
  TemporaryUser& operator=(const TemporaryUser&) = delete;
  ~TemporaryUser();
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Polls `condition` until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Writes `text` to `path` readable by its owner only, as the broker wants its
// settings file; false when the mode could not be set.
bool writeOwnerOnlyFile(const std::string& path, const std::string& text);

// VmRSS of a process (0: this one) in KiB, from /proc; 0 when unreadable.
size_t residentKiB(pid_t pid = 0);

Variant makeString(const std::string& text);
Variant makeInt32(int32_t value);
std::vector<std::string> stringsOf(const Variant& value);

// A node that serves reads only: every other operation is OV_UNSUPPORTED.
class ReadOnlyNode : public IProviderNode {
 public:
  void onCreate(const std::string&, const Variant*, const ResponseCallback& callback) override {
    callback(OV_UNSUPPORTED, nullptr);
  }
  void onRemove(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }
  void onBrowse(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }
  void onWrite(const std::string&, const Variant*, const ResponseCallback& callback) override {
    callback(OV_UNSUPPORTED, nullptr);
  }
  void onMetadata(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }
};

// A node that answers from a map of values (read, write, create, remove),
// lists fixed children on browse and can be told to keep requests open.
class ScriptedNode final : public IProviderNode {
 public:
  enum class Mode { Answer, Unsupported, Hold };

  void onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onRemove(const std::string& address, const ResponseCallback& callback) override;
  void onBrowse(const std::string& address, const ResponseCallback& callback) override;
  void onRead(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) override;
  void onMetadata(const std::string& address, const ResponseCallback& callback) override;

  void set(const std::string& address, const Variant& value);
  std::atomic<Mode> mode{Mode::Answer};
  std::vector<std::string> children;  // the browse answer; empty answers OV_UNSUPPORTED
  std::atomic<int> calls{0};
  // Callbacks of requests kept open in Hold mode.
  std::vector<ResponseCallback> held();
  std::vector<std::string> seenAddresses();

 private:
  bool intercept(const std::string& address, const ResponseCallback& callback);

  std::mutex mutex_;
  std::map<std::string, Variant> values_;
  std::vector<ResponseCallback> held_;
  std::vector<std::string> seen_;
};

// A child process, killed (SIGKILL) and reaped on destruction.
class ChildProcess {
 public:
  // Starts `program` with `arguments`; its stdout is readable line by line.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The next line of stdout, or "" after `limit` or at its end.
  std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for a line starting with `prefix`.
  bool waitForLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void signal(int number);
  // The exit status, or -1 when it did not end within `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  transport::OwnedFd out_;
  std::string buffered_;
  bool reaped_ = false;
};

}  // namespace orvane::test
