// Checks the logins of TCP peers against the users file on a pool of
// threads of its own: a memory-hard hash takes tens of milliseconds (and
// 32 MiB) each, which the broker's event loop must not spend. Waiting
// logins are queued by source (login_queue.h), so that a flood of wrong
// logins from one network delays that network's own logins, not everyone
// else's; each check also waits for the throttle of its peer's address.
// A login that finds the queue full is answered Busy at once. The verdict
// is posted back to the broker's loop. The users file is read again when
// it changes, so users added or removed while the broker runs take effect
// at the next login; a file that appears later is read then. Passwords are
// wiped once checked and never logged. The threads start at the first
// login: a broker nobody logs in to keeps none.
//
// Threading: check() on the broker's loop; the verdicts arrive there. The
// queue, the throttle and the users file belong to one scheduling thread;
// the pool threads only hash. stop() (or the destructor) joins them all;
// verdicts not yet delivered are dropped.
#pragma once

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broker/broker_options.h"
#include "broker/login_queue.h"
#include "security/login_throttle.h"
#include "security/users_file.h"
#include "transport/io_thread.h"

namespace orvane::broker {

class LoginService {
 public:
  using Verdict = std::function<void(LoginVerdict)>;

  // Verdicts are posted to `loop`.
  LoginService(asio::any_io_executor loop, std::string usersPath, const BrokerOptions& options);
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;
  ~LoginService();

  // OV_OK when the users file can be read now; `error` explains otherwise.
  OvResult open(std::string& error);
  // The same where logins are optional: a missing file refuses every login
  // until it appears; a bad one is reported and read again at the next
  // login. The service is usable in both cases.
  OvResult openWhenPresent(std::string& error);
  // `abandoned` (called on the service's threads) tells that the peer has
  // gone meanwhile: its check is then skipped.
  void check(std::string user, std::string password, std::string peer, std::function<bool()> abandoned,
             Verdict verdict);
  void stop();

  // The pool's size for `wanted` threads (0: chosen from the machine's cores).
  static unsigned poolSize(unsigned wanted);

 private:
  // Starts checks while threads are free and attempts are ready.
  void dispatch();
  void finish(const std::shared_ptr<LoginAttempt>& attempt, bool accepted);
  void reloadIfChanged();
  // False once stopping.
  bool startThreads();

  const asio::any_io_executor loop_;
  const std::string usersPath_;
  const unsigned threads_;
  std::atomic<bool> stopping_{false};
  std::mutex lifecycle_;  // starting and stopping the threads
  bool started_ = false;
  // The scheduling thread's.
  std::shared_ptr<const security::UsersFile> users_;
  security::LoginThrottle throttle_;
  LoginQueue queue_;
  unsigned running_ = 0;
  ino_t inode_ = 0;
  timespec modified_{};
  off_t size_ = -1;
  transport::IoThread scheduler_;
  asio::steady_timer wake_;  // for attempts the throttle holds back
  std::optional<asio::thread_pool> pool_;
};

}  // namespace orvane::broker
