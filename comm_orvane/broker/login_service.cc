/*
 * Takes each login from the broker's loop to a worker thread and posts the verdict back. There an
 * attempt first passes the throttle, waiting on a timer of its own if needed; then the users file
 * is reread if it changed, the password verified and the throttle told the result. Once open() has
 * started the worker, the users, the throttle and the file's stamp are used only there, so they
 * need no lock.
 */
#include "broker/login_service.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <iostream>

namespace orvane::broker {

struct LoginService::Attempt {
  std::string user;
  std::string password;
  std::string peer;
  std::function<bool()> abandoned;
  Verdict verdict;
  std::unique_ptr<asio::steady_timer> timer;
  // Covers attempts that never reach run(), such as those abandoned while waiting.
  ~Attempt() { OPENSSL_cleanse(password.data(), password.size()); }
};

LoginService::LoginService(asio::io_context& loop, std::string usersPath)
    : loop_(loop), usersPath_(std::move(usersPath)) {}

LoginService::~LoginService() { stop(); }

OvResult LoginService::open(std::string& error) {
  const OvResult result = security::UsersFile::load(usersPath_, users_, error);
  if (ovIsGood(result)) {
    struct stat info {};
    // If stat fails here, size_ stays -1, which no file has, so the next stat that succeeds leads
    // to a reload.
    if (::stat(usersPath_.c_str(), &info) == 0) {
      inode_ = info.st_ino;
      modified_ = info.st_mtim;
      size_ = info.st_size;
    }
    worker_.start();
  }
  return result;
}

void LoginService::stop() { worker_.stop(); }

void LoginService::check(std::string user, std::string password, std::string peer, std::function<bool()> abandoned,
                         Verdict verdict) {
  auto attempt = std::make_shared<Attempt>();
  attempt->user = std::move(user);
  attempt->password = std::move(password);
  attempt->peer = std::move(peer);
  attempt->abandoned = std::move(abandoned);
  attempt->verdict = std::move(verdict);
  asio::post(worker_.context(), [this, attempt] {
    attempt->timer = std::make_unique<asio::steady_timer>(worker_.context());
    runWhenAdmitted(attempt);
  });
}

void LoginService::runWhenAdmitted(const std::shared_ptr<Attempt>& attempt) {
  // Asked again after each wait; an abandoned attempt ends without its verdict being called.
  if (attempt->abandoned()) return;
  const auto now = security::LoginThrottle::Clock::now();
  const auto at = throttle_.notBefore(attempt->peer, now);
  if (at <= now) return run(attempt);
  // Asked again when the wait is over: another attempt of the same peer
  // may have failed meanwhile and made it longer.
  attempt->timer->expires_at(at);
  attempt->timer->async_wait([this, attempt](const std::error_code& error) {
    if (!error) runWhenAdmitted(attempt);
  });
}

void LoginService::reloadIfChanged() {
  struct stat info {};
  if (::stat(usersPath_.c_str(), &info) != 0) return;  // keep what we have
  // The inode tells a file replaced by rename even when size and time agree.
  if (info.st_ino == inode_ && info.st_size == size_ && info.st_mtim.tv_sec == modified_.tv_sec &&
      info.st_mtim.tv_nsec == modified_.tv_nsec) {
    return;
  }
  std::string error;
  security::UsersFile fresh;
  if (ovIsBad(security::UsersFile::load(usersPath_, fresh, error))) {
    std::cerr << "orvane: broker keeps its previous users: " << error << std::endl;
  } else {
    users_ = std::move(fresh);
  }
  // Recorded even when loading failed, so a broken file is reported once and not at each login.
  // The stat came before the load, so a change made during the load still shows as new next time.
  inode_ = info.st_ino;
  modified_ = info.st_mtim;
  size_ = info.st_size;
}

void LoginService::run(const std::shared_ptr<Attempt>& attempt) {
  reloadIfChanged();
  const bool accepted = users_.verify(attempt->user, attempt->password);
  if (accepted) {
    throttle_.recordSuccess(attempt->peer);
  } else {
    throttle_.recordFailure(attempt->peer, security::LoginThrottle::Clock::now());
  }
  OPENSSL_cleanse(attempt->password.data(), attempt->password.size());
  asio::post(loop_, [verdict = std::move(attempt->verdict), accepted] { verdict(accepted); });
}

}  // namespace orvane::broker
