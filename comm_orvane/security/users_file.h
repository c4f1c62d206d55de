// The broker's users: a text file of "NAME:HASH" lines (HASH as in
// password_hash.h), '#' comments and blank lines ignored. Written whole to
// a temporary file of mode 0600 and renamed over the old one, so a broker
// that reads it meanwhile sees the old or the new version, never half.
//
// Names are 1 to 64 characters of letters, digits and "._-@".
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "middleware/ov_result.h"
#include "security/password_hash.h"

namespace orvane::security {

bool isValidUserName(std::string_view name);

class UsersFile {
 public:
  // OV_OK; OV_INVALID_CONFIGURATION for a malformed line (its number in
  // `error`); OV_PERMISSION_DENIED for a file of another user, one that
  // group or others may write (own_file.h) or one that cannot be read. A
  // missing file is OV_INVALID_ADDRESS.
  static OvResult load(const std::string& path, UsersFile& out, std::string& error);
  OvResult save(const std::string& path, std::string& error) const;

  // Adds the user or changes the password. False for an invalid name or
  // an empty password.
  bool setPassword(const std::string& name, std::string_view password);
  bool remove(const std::string& name);
  bool contains(const std::string& name) const { return users_.count(name) != 0; }
  size_t size() const { return users_.size(); }
  // As long for an unknown user as for the dearest known one.
  bool verify(const std::string& name, std::string_view password) const;
  // What an unknown name is checked against, so that the time taken does
  // not tell which names exist: the cost of the file's dearest hash (a
  // file may hold hashes cheaper or dearer than the default), the default
  // cost for an empty file; its hash matches no password.
  PasswordHash decoy() const;

 private:
  std::map<std::string, PasswordHash> users_;
};

}  // namespace orvane::security
