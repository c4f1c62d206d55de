/*
 * Starts a program with posix_spawn, its stdout on a pipe, and ends it again when the owner goes
 * away. The constructor puts the pid in a table shared with the signal handler, and the destructor
 * takes it out once the child is ended. waitForLine polls the pipe and keeps bytes it has not yet
 * used in pending_. running() reaps without blocking and sets reaped_, on which terminate()
 * relies.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {
namespace {

constexpr auto kGracePeriod = std::chrono::seconds(3);

// The children alive now, for the interrupt handler: an interrupted
// benchmark must not leave a broker or provider running behind it.
constexpr size_t kMaxChildren = 16;
// Zero marks a free slot. The slots are atomic because the signal handler may read them while
// normal code changes them.
std::atomic<pid_t> liveChildren[kMaxChildren];

// Keeps to kill and _exit, which are async-signal-safe. It does not wait for the children or
// follow up with SIGKILL.
void onInterrupt(int) {
  for (auto& child : liveChildren) {
    const pid_t pid = child.load();
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  ::_exit(130);
}

void remember(pid_t pid) {
  // The static makes the handlers go in once, with the first child.
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onInterrupt);
    return true;
  }();
  (void)installed;
  for (auto& child : liveChildren) {
    // Reset for each slot, because a failed exchange overwrites it with the pid found there.
    pid_t empty = 0;
    if (child.compare_exchange_strong(empty, pid)) return;
  }
}

void forget(pid_t pid) {
  for (auto& child : liveChildren) {
    pid_t expected = pid;
    if (child.compare_exchange_strong(expected, 0)) return;
  }
}

// posix_spawn file actions and their cleanup in one owner.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  stdout_ = Fd(pipeFds[0]);
  // The parent's copy closes when the constructor ends; while it stayed open, read() would never
  // report end of file.
  Fd writeEnd(pipeFds[1]);

  SpawnActions actions;
  // The duplicate loses O_CLOEXEC, so the child keeps its stdout while both original pipe ends
  // close on exec.
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], actions.get(), nullptr, args.data(), environ);
  // posix_spawn returns the error number, so rc is reported and not errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  remember(pid_);
}

ChildProcess::~ChildProcess() {
  // Comes before forget, so an interrupt during the grace period still reaches the child.
  terminate();
  forget(pid_);
}

bool ChildProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds patience, std::string* line) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Lines that do not match are dropped. With "a\nready\nb" pending and prefix "ready", "a" is
    // discarded, "ready" matches and "b" stays for the next call.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const bool match = end >= prefix.size() && pending_.compare(0, prefix.size(), prefix) == 0;
      if (match && line != nullptr) *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (match) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{stdout_.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(stdout_.get(), buffer, sizeof(buffer));
    if (n <= 0) return false;  // the child closed stdout: it has exited
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool ChildProcess::running() {
  // A reaped pid may be reused by the system, so it must not be waited for or signalled again.
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::terminate() {
  if (pid_ <= 0 || !running()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kGracePeriod;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }
}

}  // namespace bench
