#include "broker/login_service.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/post.hpp>
#include <iostream>
#include <thread>

namespace orvane::broker {

unsigned LoginService::poolSize(unsigned wanted) {
  if (wanted != 0) return wanted;
  // Each check holds 32 MiB; beyond a few threads a flood costs memory
  // more than it gains anyone time.
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

LoginService::LoginService(asio::any_io_executor loop, std::string usersPath, const BrokerOptions& options)
    : loop_(std::move(loop)),
      usersPath_(std::move(usersPath)),
      threads_(poolSize(options.loginThreads)),
      queue_(std::max<size_t>(options.loginQueueLimit, 1), std::max<size_t>(options.loginQueuePerSource, 1)),
      wake_(scheduler_.context()) {}

LoginService::~LoginService() { stop(); }

OvResult LoginService::open(std::string& error) {
  auto users = std::make_shared<security::UsersFile>();
  const OvResult result = security::UsersFile::load(usersPath_, *users, error);
  if (ovIsGood(result)) {
    users_ = std::move(users);
    struct stat info {};
    if (::stat(usersPath_.c_str(), &info) == 0) {
      inode_ = info.st_ino;
      modified_ = info.st_mtim;
      size_ = info.st_size;
    }
  }
  return result;
}

OvResult LoginService::openWhenPresent(std::string& error) {
  const OvResult result = open(error);
  // No file seen yet: the first login that finds one reads it.
  if (ovIsBad(result)) users_ = std::make_shared<security::UsersFile>();
  return result == OV_INVALID_ADDRESS ? OV_OK : result;
}

bool LoginService::startThreads() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (stopping_) return false;
  if (!started_) {
    pool_.emplace(threads_);
    scheduler_.start();
    started_ = true;
  }
  return true;
}

void LoginService::stop() {
  std::lock_guard<std::mutex> lock(lifecycle_);
  if (stopping_.exchange(true)) return;
  // Checks in progress end and post to the scheduler, which is still
  // running; what they post then stays unrun.
  if (pool_) pool_->join();
  scheduler_.stop();
}

void LoginService::check(std::string user, std::string password, std::string peer, std::function<bool()> abandoned,
                         Verdict verdict) {
  if (!startThreads()) {
    // The broker is stopping: no verdict may reach it.
    OPENSSL_cleanse(password.data(), password.size());
    return;
  }
  auto attempt = std::make_shared<LoginAttempt>();
  attempt->user = std::move(user);
  attempt->password = std::move(password);
  attempt->source = LoginQueue::sourceOf(peer);
  attempt->peer = std::move(peer);
  attempt->abandoned = std::move(abandoned);
  attempt->verdict = std::move(verdict);
  asio::post(scheduler_.context(), [this, attempt] {
    if (!queue_.push(attempt)) {
      asio::post(loop_, [verdict = std::move(attempt->verdict)] { verdict(LoginVerdict::Busy); });
      return;
    }
    dispatch();
  });
}

void LoginService::dispatch() {
  if (stopping_) return;
  reloadIfChanged();
  const auto readyAt = [this](const std::string& peer, LoginQueue::Clock::time_point now) {
    return throttle_.notBefore(peer, now);
  };
  std::optional<LoginQueue::Clock::time_point> wakeAt;
  while (running_ < threads_) {
    std::shared_ptr<LoginAttempt> attempt = queue_.pop(readyAt, LoginQueue::Clock::now(), wakeAt);
    if (attempt == nullptr) break;
    ++running_;
    asio::post(*pool_, [this, attempt, users = users_] {
      const bool accepted = !stopping_ && users->verify(attempt->user, attempt->password);
      OPENSSL_cleanse(attempt->password.data(), attempt->password.size());
      asio::post(scheduler_.context(), [this, attempt, accepted] { finish(attempt, accepted); });
    });
  }
  // Asked again when the wait is over: another attempt of the same address
  // may have failed meanwhile and made it longer.
  if (wakeAt && running_ < threads_) {
    wake_.expires_at(*wakeAt);
    wake_.async_wait([this](const std::error_code& error) {
      if (!error) dispatch();
    });
  }
}

void LoginService::finish(const std::shared_ptr<LoginAttempt>& attempt, bool accepted) {
  if (stopping_) return;  // the broker's loop is closing: no verdict may reach it
  --running_;
  queue_.finished(attempt->source);
  if (accepted) {
    throttle_.recordSuccess(attempt->peer, attempt->user);
  } else {
    throttle_.recordFailure(attempt->peer, attempt->user, security::LoginThrottle::Clock::now());
  }
  asio::post(loop_, [verdict = std::move(attempt->verdict), accepted] {
    verdict(accepted ? LoginVerdict::Accepted : LoginVerdict::Refused);
  });
  dispatch();
}

void LoginService::reloadIfChanged() {
  struct stat info {};
  if (::stat(usersPath_.c_str(), &info) != 0) return;  // keep what we have
  if (info.st_ino == inode_ && info.st_size == size_ && info.st_mtim.tv_sec == modified_.tv_sec &&
      info.st_mtim.tv_nsec == modified_.tv_nsec) {
    return;
  }
  std::string error;
  auto fresh = std::make_shared<security::UsersFile>();
  if (ovIsBad(security::UsersFile::load(usersPath_, *fresh, error))) {
    std::cerr << "orvane: broker keeps its previous users: " << error << std::endl;
  } else {
    users_ = std::move(fresh);
  }
  inode_ = info.st_ino;
  modified_ = info.st_mtim;
  size_ = info.st_size;
}

}  // namespace orvane::broker
