/*
 * Takes an exclusive flock on a file and keeps it for as long as the descriptor stays open.
 */
#include "transport/broker_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvane::transport {

OvResult BrokerLock::acquire(const std::string& lockPath, BrokerLock& out, std::string& error) {
  // A lock already held by `out` goes first; otherwise a second open of the same file would
  // conflict with it.
  out.release();
  OwnedFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    error = "cannot open lock file " + lockPath + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Copied before building strings, which may change errno.
    const int failure = errno;
    if (failure == EWOULDBLOCK) {
      error = "another broker is running (lock " + lockPath + " is held)";
      return OV_ALREADY_EXISTS;
    }
    error = "cannot lock " + lockPath + ": " + std::strerror(failure);
    return OV_FAILED;
  }
  out.fd_ = std::move(fd);
  return OV_OK;
}

}  // namespace orvane::transport
