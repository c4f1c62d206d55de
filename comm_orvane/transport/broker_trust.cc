/*
 * Decides by user id whether a broker endpoint may be used. Both checks share one rule: our
 * effective uid, root or a listed uid is accepted. The first applies it to the socket's directory,
 * before connecting; the second to the process behind a connected socket.
 */
#include "transport/broker_trust.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvane::transport {
namespace {

bool trusted(uid_t uid, const std::vector<uid_t>& trustedUids) {
  return uid == ::geteuid() || uid == 0 || std::find(trustedUids.begin(), trustedUids.end(), uid) != trustedUids.end();
}

}  // namespace

OvResult checkSocketDirectory(const std::string& socketPath, const std::vector<uid_t>& trustedUids) {
  // /run/x/b.sock gives /run/x, /b.sock gives / and b.sock gives the working directory.
  const size_t slash = socketPath.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : socketPath.substr(0, slash);
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return OV_CLIENT_NOT_CONNECTED;  // no broker there yet
  // A trusted owner with mode 0755 passes; 0775 is refused even then.
  if (!S_ISDIR(info.st_mode) || !trusted(info.st_uid, trustedUids) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return OV_PERMISSION_DENIED;
  }
  return OV_OK;
}

OvResult checkBrokerPeer(int fd, const std::vector<uid_t>& trustedUids) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return OV_PERMISSION_DENIED;
  return trusted(credentials.uid, trustedUids) ? OV_OK : OV_PERMISSION_DENIED;
}

}  // namespace orvane::transport
