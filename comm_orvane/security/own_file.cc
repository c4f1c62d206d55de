/*
 * Reads and replaces files that only the process's effective user may change. readOwnFile opens
 * the file, checks the open descriptor and reads from that same descriptor. replaceOwnFile
 * prepares a complete sibling file and then renames it, so a failure before the rename leaves the
 * old file in place.
 */
#include "security/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvane::security {

namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Closes the file it was given; security/ sits below transport/, whose
// OwnedFd it therefore does not use.
class ClosedOnExit {
 public:
  explicit ClosedOnExit(int fd) : fd_(fd) {}
  // Not copyable: two owners would close the same descriptor twice, and by then the number may
  // belong to another file.
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;
  ~ClosedOnExit() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

OvResult readOwnFile(const std::string& path, std::string& contents, std::string& error) {
  const std::string rule =
      path + " must be a regular file of uid " + std::to_string(::geteuid()) + " that group and others cannot write";
  // O_NONBLOCK: a FIFO planted in its place must not hold the broker up.
  ClosedOnExit fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    // A missing file gets a result of its own, so that a caller can tell it from one that was
    // refused.
    if (errno == ENOENT) {
      error = "no file " + path;
      return OV_INVALID_ADDRESS;
    }
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a symbolic link.
    error = errno == ELOOP ? rule + " (it is a symbolic link)" : "cannot read " + path + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  // 022 holds the write bits of group and others: 0644 passes, 0664 leaves 020 and is refused.
  // Being readable by others is no reason to refuse.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    error = rule + " (it is " + (S_ISREG(info.st_mode) ? "a file" : "no regular file") + " of uid " +
            std::to_string(info.st_uid) + ", mode " + octal(info.st_mode) + ")";
    return OV_PERMISSION_DENIED;
  }
  // Collected in a local string, so that `contents` stays unchanged when a read fails midway.
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any byte arrived; it is simply tried again.
      if (errno == EINTR) continue;
      error = "cannot read " + path + ": " + std::strerror(errno);
      return OV_PERMISSION_DENIED;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  contents = std::move(text);
  return OV_OK;
}

OvResult replaceOwnFile(const std::string& path, const std::string& contents, std::string& error) {
  // The temporary file sits beside the target because rename works only within one file system.
  // One left by an interrupted run is unlinked first, or O_EXCL would refuse to create it.
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return OV_PERMISSION_DENIED;
  }
  // A short write counts as a failure. fsync comes before the rename so that the new name does not
  // lead to data that has not reached the disk.
  const bool written =
      ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return OV_FAILED;
  }
  return OV_OK;
}

}  // namespace orvane::security
