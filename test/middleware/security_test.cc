// The pieces behind TCP logins, each on its own: remote strings, password
// hashes and the users file, the login throttle, fingerprints and the
// broker settings file, and who may write the files the broker trusts.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "broker/broker.h"
#include "broker/broker_settings_file.h"
#include "security/certificate.h"
#include "security/login_throttle.h"
#include "security/password_hash.h"
#include "security/users_file.h"
#include "test_support.h"
#include "transport/tcp_remote.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;

const std::string kFingerprintHex = std::string(62, 'a') + "0F";

TEST(TcpRemote, ParsesUsersPasswordsHostsAndTrust) {
  struct Case {
    std::string remote;
    bool accepted;
    std::string user = "", password = "", host = "";
    uint16_t port = 0;
  };
  const std::string pin = "?fingerprint=" + kFingerprintHex;
  const Case cases[] = {
      {"tcp://u:p@host:1" + pin, true, "u", "p", "host", 1},
      {"tcp://u:p%40%3A%3F%26x@10.0.0.1:65535" + pin, true, "u", "p@:?&x", "10.0.0.1", 65535},
      {"tcp://u:a:b@h:2" + pin, true, "u", "a:b", "h", 2},
      {"tcp://u:p@[::1]:7000" + pin, true, "u", "p", "::1", 7000},
      {"tcp://u:p@h:2?ca=%2Fetc%2Fca.pem", true, "u", "p", "h", 2},
      {"tcp://u:p@h:2" + pin + "&requestTimeout=50", true, "u", "p", "h", 2},
      {"tcp://u:p@h:2", false},                         // nothing to trust the broker by
      {"tcp://u:p@h:2" + pin + "&ca=/x", false},        // two ways at once
      {"tcp://u:p@h:2?fingerprint=abc", false},         // too short
      {"tcp://h:2" + pin, false},                       // no login
      {"tcp://u@h:2" + pin, false},                     // no password
      {"tcp://:p@h:2" + pin, false},                    // no user
      {"tcp://u:p@h:0" + pin, false},                   // port 0
      {"tcp://u:p@h:65536" + pin, false},               // port out of range
      {"tcp://u:p@::1:7000" + pin, false},              // IPv6 without brackets
      {"tcp://u:p%4@h:2" + pin, false},                 // broken escape
      {"tcp://u:p@h:2" + pin + "&colour=blue", false},  // unknown option
      {"ipc://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    transport::TcpRemote remote;
    ASSERT_EQ(transport::parseTcpRemote(c.remote, remote), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(remote.credentials.user, c.user);
    EXPECT_EQ(remote.credentials.password, c.password);
    EXPECT_EQ(remote.host, c.host);
    EXPECT_EQ(remote.port, c.port);
  }
  transport::TcpRemote timed;
  ASSERT_TRUE(transport::parseTcpRemote("tcp://u:p@h:2" + pin + "&requestTimeout=50", timed));
  EXPECT_EQ(timed.settings.requestTimeoutMs, 50u);
}

TEST(Fingerprint, ReadsEveryWrittenFormAndRefusesOthers) {
  security::Fingerprint expected{};
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 7);
  const std::string canonical = security::formatFingerprint(expected);
  std::string lower = canonical;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  std::string bare = canonical;
  bare.erase(std::remove(bare.begin(), bare.end(), ':'), bare.end());
  for (const std::string& text : {canonical, lower, bare, "sha256:" + canonical}) {
    security::Fingerprint parsed{};
    ASSERT_TRUE(security::parseFingerprint(text, parsed)) << text;
    EXPECT_EQ(parsed, expected) << text;
  }
  for (const std::string& text : {canonical.substr(1), canonical + ":00", bare + "0", "G" + bare.substr(1),
                                  canonical.substr(0, 2) + "-" + canonical.substr(3)}) {
    security::Fingerprint parsed{};
    EXPECT_FALSE(security::parseFingerprint(text, parsed)) << text;
  }
}

TEST(UsersFile, KeepsSaltedHashesOnlyAndVerifiesThem) {
  TempDir dir;
  const std::string path = dir.path() + "/users";
  security::UsersFile users;
  ASSERT_TRUE(users.setPassword("alice", "first secret"));
  ASSERT_TRUE(users.setPassword("bob", "first secret"));
  EXPECT_FALSE(users.setPassword("bad:name", "x"));
  EXPECT_FALSE(users.setPassword("carol", ""));
  std::string error;
  ASSERT_EQ(users.save(path, error), OV_OK) << error;

  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("first secret"), std::string::npos);
  // The same password, salted differently for each user.
  const size_t alice = text.find("alice:scrypt:");
  const size_t bob = text.find("bob:scrypt:");
  ASSERT_NE(alice, std::string::npos);
  ASSERT_NE(bob, std::string::npos);
  EXPECT_NE(text.substr(alice + 6, text.find('\n', alice) - alice - 6),
            text.substr(bob + 4, text.find('\n', bob) - bob - 4));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  security::UsersFile loaded;
  ASSERT_EQ(security::UsersFile::load(path, loaded, error), OV_OK) << error;
  EXPECT_TRUE(loaded.verify("alice", "first secret"));
  EXPECT_FALSE(loaded.verify("alice", "first secreT"));
  EXPECT_FALSE(loaded.verify("alice", ""));
  EXPECT_FALSE(loaded.verify("nobody", "first secret"));

  // Change and remove.
  ASSERT_TRUE(loaded.setPassword("alice", "second"));
  ASSERT_TRUE(loaded.remove("bob"));
  EXPECT_FALSE(loaded.remove("bob"));
  ASSERT_EQ(loaded.save(path, error), OV_OK);
  security::UsersFile again;
  ASSERT_EQ(security::UsersFile::load(path, again, error), OV_OK);
  EXPECT_FALSE(again.verify("alice", "first secret"));
  EXPECT_TRUE(again.verify("alice", "second"));
  EXPECT_FALSE(again.contains("bob"));
}

TEST(UsersFile, RefusesFilesOthersMayWriteAndMalformedLines) {
  TempDir dir;
  const std::string path = dir.path() + "/users";
  security::UsersFile users;
  std::string error;
  EXPECT_EQ(security::UsersFile::load(path, users, error), OV_INVALID_ADDRESS);
  security::PasswordHash hash;
  ASSERT_TRUE(security::hashPassword("pw", hash));
  const std::string good = "alice:" + security::formatPasswordHash(hash);
  std::string huge = good;
  huge.replace(huge.find(":15:"), 4, ":30:");  // a cost no honest file has
  for (const std::string& line :
       std::vector<std::string>{"alice", "alice:plain:pw", huge, "bad name:" + good.substr(6)}) {
    std::ofstream(path) << "# comment\n\n" << good << "\n" << line << "\n";
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(security::UsersFile::load(path, users, error), OV_INVALID_CONFIGURATION) << line;
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  }
  std::ofstream(path) << good << "\n";
  ASSERT_EQ(security::UsersFile::load(path, users, error), OV_OK);
  ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
  EXPECT_EQ(security::UsersFile::load(path, users, error), OV_PERMISSION_DENIED);
}

// An unknown name must cost what the file's users cost: a decoy of the
// default cost beside cheaper hashes (or a cheap one beside dearer hashes)
// would tell by its time which names exist.
TEST(UsersFile, ChecksUnknownNamesAtTheCostOfTheDearestUser) {
  struct Case {
    std::vector<std::string> costs;  // "LOG2N:R:P" of each user
    uint32_t log2N, r, p;            // the decoy's
  };
  const Case cases[] = {
      {{}, 15, 8, 1},
      {{"10:1:1"}, 10, 1, 1},
      {{"10:1:1", "15:8:1"}, 15, 8, 1},
      {{"14:1:1", "11:8:2"}, 11, 8, 2},
      {{"12:8:1", "10:8:1"}, 12, 8, 1},
  };
  TempDir dir;
  const std::string path = dir.path() + "/users";
  const std::string saltAndHash = ":" + std::string(32, '0') + ":" + std::string(64, '0');
  for (const Case& c : cases) {
    std::ofstream file(path);
    for (size_t i = 0; i < c.costs.size(); ++i) file << "user" << i << ":scrypt:" << c.costs[i] << saltAndHash << "\n";
    file.close();
    ::chmod(path.c_str(), 0600);
    security::UsersFile users;
    std::string error;
    ASSERT_EQ(security::UsersFile::load(path, users, error), OV_OK) << error;
    const security::PasswordHash decoy = users.decoy();
    EXPECT_EQ(decoy.log2N, c.log2N) << c.costs.size();
    EXPECT_EQ(decoy.r, c.r) << c.costs.size();
    EXPECT_EQ(decoy.p, c.p) << c.costs.size();
    EXPECT_FALSE(users.verify("nobody", ""));
  }
}

TEST(LoginThrottle, HoldsBackAPeerThatKeepsFailing) {
  using Clock = security::LoginThrottle::Clock;
  security::LoginThrottle throttle;
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(throttle.notBefore("a", t0), t0);
  // Each failure doubles the wait before the next check, up to 2 s.
  const milliseconds expected[] = {milliseconds(100),  milliseconds(200),  milliseconds(400), milliseconds(800),
                                   milliseconds(1600), milliseconds(2000), milliseconds(2000)};
  Clock::time_point now = t0;
  for (milliseconds wait : expected) {
    throttle.recordFailure("a", "u", now);
    EXPECT_EQ(throttle.notBefore("a", now) - now, wait);
    // Asking again later in the wait gives the same end; after it, at once.
    EXPECT_EQ(throttle.notBefore("a", now + wait / 2), now + wait);
    now += wait;
    EXPECT_EQ(throttle.notBefore("a", now), now);
  }
  // Other peers are not held up; a success forgets the peer.
  throttle.recordFailure("a", "u", now);
  EXPECT_EQ(throttle.notBefore("b", now), now);
  throttle.recordSuccess("a", "u");
  EXPECT_EQ(throttle.notBefore("a", now), now);
  // So do ten quiet minutes: the next failure waits 100 ms again.
  throttle.recordFailure("c", "u", now);
  throttle.recordFailure("c", "u", now);
  const Clock::time_point later = now + std::chrono::minutes(11);
  EXPECT_EQ(throttle.notBefore("c", later), later);
  throttle.recordFailure("c", "u", later);
  EXPECT_EQ(throttle.notBefore("c", later) - later, milliseconds(100));
}

// A success at an address forgets the failures of its own name only: a
// guesser that logs in as itself between guesses keeps its wait.
TEST(LoginThrottle, ASuccessForgetsOnlyTheFailuresOfItsOwnName) {
  using Clock = security::LoginThrottle::Clock;
  struct Case {
    const char* what;
    std::vector<std::string> failed;  // in order, at one address
    std::string succeeded;
    unsigned failuresLeft;  // that still count against the address
  };
  std::vector<std::string> manyNames;
  for (size_t i = 0; i <= security::LoginThrottle::kNamesPerPeer; ++i) manyNames.push_back("n" + std::to_string(i));
  const Case cases[] = {
      {"a user that mistyped", {"alice", "alice"}, "alice", 0},
      {"a guesser that logs in as itself", {"bob", "bob", "bob"}, "alice", 3},
      {"a guesser that also mistyped its own", {"bob", "alice", "bob"}, "alice", 2},
      // Names beyond those tracked are forgotten by no success.
      {"a guesser of many names", manyNames, manyNames.back(), static_cast<unsigned>(manyNames.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    security::LoginThrottle throttle;
    const Clock::time_point now = Clock::now();
    for (const std::string& name : c.failed) throttle.recordFailure("a", name, now);
    throttle.recordSuccess("a", c.succeeded);
    EXPECT_EQ(throttle.notBefore("a", now) - now, security::LoginThrottle::delayAfter(c.failuresLeft));
  }
}

TEST(LoginThrottle, TracksABoundedNumberOfPeers) {
  using Clock = security::LoginThrottle::Clock;
  security::LoginThrottle throttle;
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i <= security::LoginThrottle::kMaxPeers; ++i) {
    throttle.recordFailure("peer" + std::to_string(i), "u", now + milliseconds(i));
  }
  // The oldest went to make room; the newest is still held back.
  const Clock::time_point later = now + milliseconds(security::LoginThrottle::kMaxPeers + 1);
  EXPECT_EQ(throttle.notBefore("peer0", later), later);
  EXPECT_GT(throttle.notBefore("peer" + std::to_string(security::LoginThrottle::kMaxPeers), later), later);
}

TEST(BrokerSettingsFile, TurnsTcpOnForABrokerStartedWithoutOptions) {
  TempDir dir;
  security::UsersFile users;
  ASSERT_TRUE(users.setPassword("alice", "pw"));
  std::string error;
  ASSERT_EQ(users.save(dir.path() + "/people", error), OV_OK);
  const std::string conf = dir.path() + "/broker.conf";
  ASSERT_TRUE(
      writeOwnerOnlyFile(conf, "# remote access\n  tcp = 127.0.0.1:0  \nusers = people # relative to the directory\n"));

  broker::BrokerOptions options;
  options.ipcPath = dir.path();
  broker::Broker broker(options);
  ASSERT_EQ(broker.start(error), OV_OK) << error;
  EXPECT_EQ(broker.options().usersFile, dir.path() + "/people");
  EXPECT_EQ(broker.tcpAddress().rfind("127.0.0.1:", 0), 0u) << broker.tcpAddress();
  EXPECT_TRUE(broker.certificateGenerated());
  broker.stop();

  // The owner's own options win over the file.
  broker::BrokerOptions explicitOptions = options;
  explicitOptions.usersFile = dir.path() + "/people";
  explicitOptions.tcpListen = "bogus";
  broker::Broker explicitBroker(explicitOptions);
  EXPECT_EQ(explicitBroker.start(error), OV_INVALID_CONFIGURATION);
  EXPECT_NE(error.find("bogus"), std::string::npos) << error;
}

TEST(BrokerSettingsFile, RefusesFilesOthersMayWriteAndUnknownKeys) {
  TempDir dir;
  const std::string conf = dir.path() + "/broker.conf";
  struct Case {
    std::string text;
    mode_t mode;
    OvResult expected;
  };
  const Case cases[] = {
      {"tcp = 127.0.0.1:0\n", 0622, OV_PERMISSION_DENIED}, {"tcp = 127.0.0.1:0\n", 0660, OV_PERMISSION_DENIED},
      {"port = 7000\n", 0600, OV_INVALID_CONFIGURATION},   {"tcp =\n", 0600, OV_INVALID_CONFIGURATION},
      {"tcp\n", 0600, OV_INVALID_CONFIGURATION},           {"# nothing but a comment\n", 0644, OV_OK},
  };
  for (const Case& c : cases) {
    std::ofstream(conf) << c.text;
    ASSERT_EQ(::chmod(conf.c_str(), c.mode), 0);
    broker::BrokerOptions options;
    std::string error;
    EXPECT_EQ(broker::applyBrokerSettingsFile(dir.path(), options, error), c.expected) << c.text << c.mode;
    EXPECT_TRUE(options.tcpListen.empty());
  }
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Runs `plant` in a child process as `user`, as someone who shares a
// world-writable directory with the broker would; true when it succeeded.
bool asUser(const TemporaryUser& user, const std::function<bool()>& plant) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid()) == 0 && ::setuid(user.uid()) == 0 && plant();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeNew(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Every file that decides whom the broker lets in, what it is or whether it
// opens a port must be its own user's and writable by nobody else: in a
// world-writable IPC directory another user may plant any of them.
TEST(BrokerTrustedFiles, FilesOfAnotherUserOrWritableByOthersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a user";
  TemporaryUser other;
  if (other.uid() == 0) GTEST_SKIP() << "useradd is not available";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  broker::BrokerOptions options;
  options.ipcPath = dir.path();
  options.tcpListen = "127.0.0.1:0";
  const auto start = [&](std::string& error) {
    broker::Broker broker(options);
    const OvResult result = broker.start(error);
    broker.stop();
    return result;
  };
  security::UsersFile users;
  ASSERT_TRUE(users.setPassword("alice", "pw"));
  std::string error;
  ASSERT_EQ(users.save(dir.path() + "/users", error), OV_OK) << error;
  ASSERT_EQ(start(error), OV_OK) << error;  // generates broker.crt and broker.key
  const std::string elsewhere = dir.path() + "/kept";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);

  struct Case {
    std::string name;
    mode_t mode;
    bool planted;  // by the other user; else the broker's own file with `mode`
    bool asLink = false;
    // What `error` says after the path.
    std::string says = " must be a regular file of uid 0 that group and others cannot write";
  };
  const Case cases[] = {
      {"users", 0600, true},
      {"broker.crt", 0644, true},
      {"broker.key", 0600, true},
      {"broker.conf", 0644, true},
      {"users", 0600, true, true},
      {"broker.key", 0600, true, true},
      {"users", 0620, false},
      {"broker.crt", 0646, false},
      {"broker.key", 0622, false, false, " must be readable by its owner only"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.name;
    const std::string kept = elsewhere + "/" + c.name;
    const std::string text = c.name == "broker.conf" ? "tcp = 127.0.0.1:0\n" : fileText(path);
    const bool replaces = c.name != "broker.conf";  // the others exist already
    if (replaces) {
      ASSERT_EQ(::rename(path.c_str(), kept.c_str()), 0);
    }
    if (c.planted) {
      // A link to the broker's own file is planted all the same.
      const bool planted = asUser(
          other, [&] { return c.asLink ? ::symlink(kept.c_str(), path.c_str()) == 0 : writeNew(path, text, c.mode); });
      ASSERT_TRUE(planted) << c.name;
    } else {
      ASSERT_TRUE(writeNew(path, text, 0600));
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    std::ostringstream label;
    label << c.name;
    if (c.planted) {
      label << (c.asLink ? " linked by another user" : " written by another user");
    } else {
      label << " of mode " << std::oct << c.mode;
    }
    error.clear();
    EXPECT_EQ(start(error), OV_PERMISSION_DENIED) << label.str();
    EXPECT_NE(error.find(path + c.says), std::string::npos) << label.str() << ": " << error;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    if (replaces) {
      ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    }
  }
  // The broker's own files, as they were, serve again.
  EXPECT_EQ(start(error), OV_OK) << error;
}

}  // namespace
}  // namespace orvane::test
