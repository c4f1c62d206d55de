// The broker's endpoint: directory and socket modes, the lock file against
// a second broker, stale sockets, the socket path limit, peer credentials.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "broker/broker.h"
#include "test_support.h"
#include "transport/handshake.h"
#include "transport/ipc_endpoint.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;

// Starts brokers on temporary directories and probes them from outside, through file modes, file
// presence and real handshakes. brokerOn checks the start result without ending the test and
// returns the broker even when the start was refused; the caller's pointer keeps a running broker
// alive, so its scope decides how long the endpoint stays taken. helloFrom is the counterpart that
// tells whether a broker really answers on a socket path.
std::unique_ptr<broker::Broker> brokerOn(const std::string& dir, OvResult expected, std::string* error = nullptr,
                                         std::vector<uid_t> allowed = {}) {
  broker::BrokerOptions options;
  options.ipcPath = dir;
  options.allowedUids = std::move(allowed);
  auto broker = std::make_unique<broker::Broker>(options);
  std::string text;
  EXPECT_EQ(broker->start(text), expected) << text;
  if (error != nullptr) *error = text;
  return broker;
}

// Uses lstat, so a symbolic link would be reported as itself and not as its target. The mask keeps
// the setuid, setgid and sticky bits, so comparing with 0700 also rules those out.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

OvResult helloFrom(const std::string& socketPath) {
  transport::SocketStream socket;
  std::string token;
  return transport::connectToBroker(socketPath, transport::PeerRole::Client, 1,
                                    transport::deadlineIn(milliseconds(2000)), socket, token);
}

TEST(Endpoint, CreatesItsDirectoryAndSocketPrivately) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so the broker has to create both levels.
  const std::string nested = dir.path() + "/a/b";
  auto broker = brokerOn(nested, OV_OK);
  EXPECT_EQ(modeOf(nested), 0700u);
  EXPECT_EQ(modeOf(nested + "/broker.sock") & 0777, 0600u);
  EXPECT_EQ(modeOf(nested + "/broker.lock"), 0600u);
  EXPECT_EQ(broker->socketPath(), nested + "/broker.sock");
  broker->stop();
  // The socket goes with the broker; the lock file stays.
  EXPECT_NE(::access((nested + "/broker.sock").c_str(), F_OK), 0);
  EXPECT_EQ(::access((nested + "/broker.lock").c_str(), F_OK), 0);
}

TEST(Endpoint, ASecondBrokerIsRefusedWhileTheFirstLives) {
  TempDir dir;
  auto first = brokerOn(dir.path(), OV_OK);
  std::string error;
  auto second = brokerOn(dir.path(), OV_ALREADY_EXISTS, &error);
  EXPECT_NE(error.find("already listening"), std::string::npos) << error;
  // The first broker's socket was not touched.
  EXPECT_EQ(helloFrom(first->socketPath()), OV_OK);
  first->stop();
  // The lock file is still there after the stop, so its mere presence must not count as a running
  // broker.
  auto third = brokerOn(dir.path(), OV_OK);
  EXPECT_EQ(helloFrom(third->socketPath()), OV_OK);
}

TEST(Endpoint, TheStaleSocketOfADeadBrokerIsReplaced) {
  TempDir dir;
  const std::string socketPath = dir.path() + "/broker.sock";
  // A broker that died leaves its socket file, bound but with nobody behind.
  transport::OwnedFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound Unix socket does not remove its file, which gives exactly the leftover the
  // test needs.
  stale.reset();
  EXPECT_NE(helloFrom(socketPath), OV_OK);
  auto broker = brokerOn(dir.path(), OV_OK);
  EXPECT_EQ(helloFrom(socketPath), OV_OK);
}

TEST(Endpoint, ADeadBrokerProcessLeavesTheEndpointFree) {
  TempDir dir;
  ChildProcess child(ORVANE_BROKER_PROGRAM, {"--ipc", dir.path()});
  ASSERT_TRUE(child.waitForLine("orvane-broker listening on "));
  auto refused = brokerOn(dir.path(), OV_ALREADY_EXISTS);
  // SIGKILL leaves the child no chance to clean up. The wait after it makes sure the process is
  // gone before the next start competes for the endpoint.
  child.signal(SIGKILL);
  child.wait();
  auto broker = brokerOn(dir.path(), OV_OK);
  EXPECT_EQ(helloFrom(broker->socketPath()), OV_OK);
}

TEST(Endpoint, ASocketPathBeyondTheLimitIsReportedClearly) {
  TempDir dir;
  // The 120 characters of the last directory name alone exceed the 107 that fit in a Linux socket
  // address beside its terminator.
  const std::string longDir = dir.path() + "/" + std::string(120, 'x');
  std::string error;
  auto broker = brokerOn(longDir, OV_INVALID_CONFIGURATION, &error);
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_NE(error.find("107"), std::string::npos) << error;
  EXPECT_NE(::access(longDir.c_str(), F_OK), 0);  // nothing was created
}

TEST(Endpoint, TheDefaultDirectoryMustBePrivate) {
  TempDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(transport::defaultIpcDirectory(), runtime.path() + "/orvane");
  {
    // An empty path selects the default directory. The inner scope ends this broker, so the later
    // refusal comes from the directory's mode and not from a broker still running there.
    auto broker = brokerOn("", OV_OK);
    EXPECT_EQ(broker->socketPath(), runtime.path() + "/orvane/broker.sock");
  }
  // Someone else's permissions on it: refused rather than used.
  ASSERT_EQ(::chmod((runtime.path() + "/orvane").c_str(), 0777), 0);
  std::string error;
  auto refused = brokerOn("", OV_PERMISSION_DENIED, &error);
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
  // The environment belongs to the whole test process. A variable that was unset is unset again,
  // since an empty value is not the same thing.
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// Runs a hello as another user in a child process; its exit code is 0 when
// the broker accepted it.
int helloAsUser(const std::string& socketPath, uid_t uid) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: after setuid gives up root, setgid would no longer be
    // permitted. Exit code 3 keeps a failed switch apart from a refused hello, and _exit skips the
    // exit handlers inherited from the parent.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    ::_exit(ovIsGood(helloFrom(socketPath)) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches neither expected outcome.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Endpoint, PeersOfOtherUsersAreRefusedUnlessAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOther = 65534;
  TempDir dir;
  for (bool allowed : {false, true}) {
    // Declared inside the loop, so the first broker is gone before the second takes the same
    // directory, and its counters start from zero.
    auto broker = brokerOn(dir.path(), OV_OK, nullptr, allowed ? std::vector<uid_t>{kOther} : std::vector<uid_t>{});
    // Open the file modes so that only the credential check stands in the way.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(broker->socketPath().c_str(), 0666), 0);
    EXPECT_EQ(helloAsUser(broker->socketPath(), kOther), allowed ? 0 : 1) << "allowed " << allowed;
    EXPECT_EQ(broker->counters().peersRefused.load(), allowed ? 0u : 1u);
    // The broker's own user is accepted in both rounds: the list adds users and does not replace
    // the owner.
    EXPECT_EQ(helloFrom(broker->socketPath()), OV_OK);
  }
}

TEST(Endpoint, AnotherLocalUserCannotOpenTheSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a user";
  TemporaryUser other;
  if (other.uid() == 0) GTEST_SKIP() << "useradd is not available";
  TempDir dir;
  auto broker = brokerOn(dir.path(), OV_OK);
  // As the broker made them: the directory and the socket keep the other
  // user out before the broker even hears of it; a directory opened by its
  // owner still leaves the socket's own mode in the way.
  for (mode_t directoryMode : {0700, 0755}) {
    ASSERT_EQ(::chmod(dir.path().c_str(), directoryMode), 0);
    EXPECT_EQ(helloAsUser(broker->socketPath(), other.uid()), 1) << std::oct << directoryMode;
  }
  EXPECT_EQ(broker->counters().peersRefused.load(), 0u);
  EXPECT_EQ(broker->counters().connectionsAccepted.load(), 0u);
  // The broker's own user still gets in.
  EXPECT_EQ(helloFrom(broker->socketPath()), OV_OK);
}

}  // namespace
}  // namespace orvane::test
