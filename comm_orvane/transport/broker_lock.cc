#include "transport/broker_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::transport {

BrokerLock::BrokerLock(BrokerLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

BrokerLock& BrokerLock::operator=(BrokerLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

BrokerLock::~BrokerLock() { release(); }

void BrokerLock::release() {
  // The file stays: removing it would let a third broker lock a new file
  // while a second one still waits on the old one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OvResult BrokerLock::acquire(const std::string& lockPath, BrokerLock& out, std::string& error) {
  out.release();
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open lock file " + lockPath + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) {
      error = "another broker is running (lock " + lockPath + " is held)";
      return OV_ALREADY_EXISTS;
    }
    error = "cannot lock " + lockPath + ": " + std::strerror(failure);
    return OV_FAILED;
  }
  out.fd_ = fd;
  return OV_OK;
}

}  // namespace orvane::transport
