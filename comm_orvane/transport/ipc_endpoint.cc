/*
 * Turns an IPC path into directory, socket and lock paths, and makes the directory ready for a
 * broker. ipcEndpointFor creates nothing; prepareIpcDirectory does, and is stricter about the
 * per-user default than about a configured path.
 */
#include "transport/ipc_endpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvane::transport {

std::string defaultIpcDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored, as the socket's place would then depend on the working directory.
  if (runtime != nullptr && runtime[0] == '/' && ::access(runtime, W_OK | X_OK) == 0) {
    return std::string(runtime) + "/orvane";
  }
  return "/tmp/orvane-" + std::to_string(::geteuid());
}

IpcEndpoint ipcEndpointFor(const std::string& ipcPath) {
  IpcEndpoint endpoint;
  endpoint.isDefaultDirectory = ipcPath.empty();
  endpoint.directory = ipcPath.empty() ? defaultIpcDirectory() : ipcPath;
  while (endpoint.directory.size() > 1 && endpoint.directory.back() == '/') endpoint.directory.pop_back();
  endpoint.socketPath = endpoint.directory + "/broker.sock";
  endpoint.lockPath = endpoint.directory + "/broker.lock";
  return endpoint;
}

namespace {

// OV_PERMISSION_DENIED when we may not create a missing directory (a
// parent we cannot write or search), OV_INVALID_CONFIGURATION when it
// cannot be one (a file in the way, a path too deep).
OvResult makeDirectories(const std::string& path, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return OV_OK;
    error = path + " exists and is not a directory";
    return OV_INVALID_CONFIGURATION;
  }
  // Parents come first: when none exist, /a/b/c recurses down to /a, then makes /a/b and /a/b/c. A
  // slash at index 0 ends the recursion, as the root needs no creating.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const OvResult parent = makeDirectories(path.substr(0, slash), error);
    if (ovIsBad(parent)) return parent;
  }
  // EEXIST is no failure: another process may have made the directory since the stat above.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    // Saved because building the message may change errno.
    const int failure = errno;
    error = "cannot create " + path + ": " + std::strerror(failure);
    return failure == EACCES || failure == EPERM ? OV_PERMISSION_DENIED : OV_INVALID_CONFIGURATION;
  }
  return OV_OK;
}

}  // namespace

OvResult prepareIpcDirectory(const IpcEndpoint& endpoint, std::string& error) {
  // Checked first, so a path too long to bind leaves no directories behind.
  if (endpoint.socketPath.size() > kMaxSocketPathLength) {
    error = "IPC socket path too long (" + std::to_string(endpoint.socketPath.size()) + " bytes, at most " +
            std::to_string(kMaxSocketPathLength) + "): " + endpoint.socketPath;
    return OV_INVALID_CONFIGURATION;
  }
  const OvResult made = makeDirectories(endpoint.directory, error);
  if (ovIsBad(made)) return made;
  if (endpoint.isDefaultDirectory) {
    struct stat info {};
    // lstat does not follow a link put in place of the directory. The mask 077 keeps the group and
    // other bits: 0700 gives 0, while 0750 gives 050 and is refused.
    if (::lstat(endpoint.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
      error =
          endpoint.directory + " must be a directory owned by uid " + std::to_string(::geteuid()) + " with mode 0700";
      return OV_PERMISSION_DENIED;
    }
  }
  return OV_OK;
}

}  // namespace orvane::transport
