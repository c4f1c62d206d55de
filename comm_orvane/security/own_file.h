// The files that decide what the broker trusts: broker.conf (whether a port
// is opened), the users file (who logs in), the certificate and the key
// (what the broker is). Whoever else could write one would decide that, so
// each must be a regular file, not a symbolic link, of the process's
// effective user that group and others cannot write. The file is checked and
// read through one descriptor: it cannot be swapped between the two.
#pragma once

#include <string>

#include "middleware/ov_result.h"

namespace orvane::security {

// OV_OK with the whole file in `contents`; OV_INVALID_ADDRESS when there is
// no file at `path`; OV_PERMISSION_DENIED for a file that fails the checks
// above or cannot be read. `error` names the file and says why.
OvResult readOwnFile(const std::string& path, std::string& contents, std::string& error);

// Writes `contents` to a new file of mode 0600 and renames it over `path`,
// so that a reader sees the old or the new file, never half of one.
OvResult replaceOwnFile(const std::string& path, const std::string& contents, std::string& error);

}  // namespace orvane::security
