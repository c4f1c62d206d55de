/*
 * Gives the tests their surroundings: throwaway directories, a broker and a system on the same
 * directory, temporary accounts, a scripted node and child processes. Constructors acquire and
 * destructors release, and a failed acquisition shows as an empty path, uid 0 or pid -1 instead of
 * an exception. A request to ScriptedNode first passes intercept(), which may settle or park it;
 * otherwise the handlers that use the value map do so under the mutex and answer after releasing
 * it. Timed waits work against a steady-clock deadline, so a limit bounds the whole wait and not
 * one step of it.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orvane::test {

TempDir::TempDir() {
  char pattern[] = "/tmp/orvane-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  // mkdtemp replaces the X's in the buffer and returns it, or null on failure; the empty path then
  // tells the destructor that there is nothing to remove.
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void BrokerTest::startBroker(broker::BrokerOptions options) {
  // Replaces any path the caller set, so that the broker and the system of makeSystem() meet in
  // dir_.
  options.ipcPath = dir_.path();
  broker_ = std::make_unique<broker::Broker>(options);
  std::string error;
  ASSERT_EQ(broker_->start(error), OV_OK) << error;
}

void BrokerTest::makeSystem() {
  system_ = std::make_unique<OrvaneSystem>(dir_.path());
  system_->start(false);
}

TemporaryUser::TemporaryUser() {
  name_ = "orvane-t" + std::to_string(::getpid() % 100000) + "-" + std::to_string(std::rand() % 1000);
  const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ + " 2>/dev/null";
  // Without the right to add users this ends early with uid_ still 0, and the destructor then runs
  // no userdel.
  if (std::system(add.c_str()) != 0) return;
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) return;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

TemporaryUser::~TemporaryUser() {
  if (uid_ != 0) std::system(("userdel " + name_ + " 2>/dev/null").c_str());
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is evaluated at least once even with a limit
  // of zero, and one that turns true during the last sleep still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stream lives only inside the inner braces, so the text is flushed and the file closed before
// its mode is changed.
bool writeOwnerOnlyFile(const std::string& path, const std::string& text) {
  { std::ofstream(path) << text; }
  return ::chmod(path.c_str(), 0600) == 0;
}

size_t residentKiB(pid_t pid) {
  const std::string path = pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status";
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmRSS:   5120 kB" gives 5120: strtoull starts after the 6-character label,
    // skips the blanks and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

Variant makeString(const std::string& text) {
  Variant value;
  value.setString(text);
  return value;
}

Variant makeInt32(int32_t number) {
  Variant value;
  value.setInt32(number);
  return value;
}

std::vector<std::string> stringsOf(const Variant& value) {
  std::vector<std::string> strings;
  if (value.type() != VariantType::ArString) return strings;
  for (uint64_t i = 0; i < value.stringCount(); ++i) strings.emplace_back(value.stringTable()[i]);
  return strings;
}

void ScriptedNode::set(const std::string& address, const Variant& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[address] = value;
}

std::vector<ResponseCallback> ScriptedNode::held() {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::vector<std::string> ScriptedNode::seenAddresses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

// True means the request was settled or parked here and the handler must leave the callback alone;
// false lets the handler answer from its own data.
bool ScriptedNode::intercept(const std::string& address, const ResponseCallback& callback) {
  ++calls;
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.push_back(address);
  switch (mode.load()) {
    case Mode::Answer:
      return false;
    case Mode::Unsupported:
      callback(OV_UNSUPPORTED, nullptr);
      return true;
    case Mode::Hold:
      held_.push_back(callback);
      return true;
  }
  return false;
}

void ScriptedNode::onCreate(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (values_.count(address) != 0) {
    // Unlocked before the callback, which may lead back into this node, while mutex_ is not
    // recursive.
    lock.unlock();
    return callback(OV_ALREADY_EXISTS, nullptr);
  }
  // operator[] inserts a default value, so a create without data still makes the address exist.
  Variant& slot = values_[address];
  if (data != nullptr) slot = *data;
  // A copy, since another thread may change or erase the slot once the lock is gone.
  const Variant answer = slot;
  lock.unlock();
  callback(OV_OK, &answer);
}

void ScriptedNode::onRemove(const std::string& address, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const bool removed = values_.erase(address) > 0;
  lock.unlock();
  callback(removed ? OV_OK : OV_INVALID_ADDRESS, nullptr);
}

void ScriptedNode::onBrowse(const std::string& address, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  if (children.empty()) return callback(OV_UNSUPPORTED, nullptr);
  Variant answer;
  answer.setArrayOfStrings(children);
  callback(OV_OK, &answer);
}

void ScriptedNode::onRead(const std::string& address, const Variant*, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = values_.find(address);
  if (it == values_.end()) {
    lock.unlock();
    return callback(OV_INVALID_ADDRESS, nullptr);
  }
  const Variant answer = it->second;
  lock.unlock();
  callback(OV_OK, &answer);
}

void ScriptedNode::onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // A write also creates a missing address; null data changes nothing and is still answered with
  // OV_OK.
  if (data != nullptr) values_[address] = *data;
  lock.unlock();
  callback(OV_OK, nullptr);
}

void ScriptedNode::onMetadata(const std::string& address, const ResponseCallback& callback) {
  if (intercept(address, callback)) return;
  callback(OV_UNSUPPORTED, nullptr);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // O_CLOEXEC closes both pipe ends in the started program. The copy that dup2 puts on stdout does
  // not inherit the flag and stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The write end had to be closed first: a copy left in the parent would keep the pipe open, and
  // reads would not see the child's end.
  out_.reset(pipeFds[0]);
}

ChildProcess::~ChildProcess() {
  // Once the child is reaped, the kernel may give its pid to another process, so it must not be
  // signalled any more.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string ChildProcess::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered lines come first, since one read may bring several: "a\nb\n" returns "a" and leaves
    // "b\n" for the next call.
    const size_t newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !out_.valid()) return {};
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[256];
    const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
    if (n <= 0) return {};
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

bool ChildProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Passes on only the time left, so many other lines cannot stretch the wait. Lines that do not
    // match are consumed.
    const std::string line = readLine(left);
    if (line.rfind(prefix, 0) == 0) return true;
    if (line.empty() && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // Death by a signal is reported as a shell does it: SIGKILL (9) gives 128 + 9 = 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orvane::test
