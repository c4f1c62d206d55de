// Checks the logins of TCP peers against the users file, on a thread of
// its own: a memory-hard hash takes tens of milliseconds, which the
// broker's event loop must not spend. Checks run one at a time, each no
// earlier than the throttle allows for its peer's address; the verdict is
// posted back to the broker's loop. The users file is read again when it
// changes, so users added or removed while the broker runs take effect at
// the next login. Passwords are wiped once checked and never logged.
//
// Threading: check() on the broker's loop; the verdicts arrive there.
// stop() (or the destructor) joins the thread; verdicts not yet delivered
// are dropped.
#pragma once

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "security/login_throttle.h"
#include "security/users_file.h"
#include "transport/io_thread.h"

namespace orvane::broker {

class LoginService {
 public:
  using Verdict = std::function<void(bool accepted)>;

  LoginService(asio::io_context& loop, std::string usersPath);
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;
  ~LoginService();

  // OV_OK when the users file can be read now; `error` explains otherwise.
  OvResult open(std::string& error);
  // `abandoned` (called on the service's thread) tells that the peer has
  // gone meanwhile: its check is then skipped.
  void check(std::string user, std::string password, std::string peer, std::function<bool()> abandoned,
             Verdict verdict);
  void stop();

 private:
  struct Attempt;
  // Checks the attempt once its peer is no longer held back.
  void runWhenAdmitted(const std::shared_ptr<Attempt>& attempt);
  void run(const std::shared_ptr<Attempt>& attempt);
  void reloadIfChanged();

  asio::io_context& loop_;
  const std::string usersPath_;
  // The worker thread's.
  security::UsersFile users_;
  security::LoginThrottle throttle_;
  ino_t inode_ = 0;
  timespec modified_{};
  off_t size_ = -1;
  transport::IoThread worker_;
};

}  // namespace orvane::broker
