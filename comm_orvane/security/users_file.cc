#include "security/users_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "security/own_file.h"

namespace orvane::security {

bool isValidUserName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

OvResult UsersFile::load(const std::string& path, UsersFile& out, std::string& error) {
  std::string text;
  const OvResult loaded = readOwnFile(path, text, error);
  if (loaded == OV_INVALID_ADDRESS) error = "cannot read users file " + path + ": " + std::strerror(ENOENT);
  if (ovIsBad(loaded)) return loaded;
  std::istringstream file(text);
  UsersFile users;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    PasswordHash hash;
    const std::string name = line.substr(0, colon);
    if (colon == std::string::npos || !isValidUserName(name) ||
        !parsePasswordHash(std::string_view(line).substr(colon + 1), hash)) {
      error = "users file " + path + ": line " + std::to_string(number) + " is malformed";
      return OV_INVALID_CONFIGURATION;
    }
    users.users_[name] = hash;
  }
  out = std::move(users);
  return OV_OK;
}

OvResult UsersFile::save(const std::string& path, std::string& error) const {
  std::ostringstream text;
  text << "# Orvane broker users: NAME:scrypt hash. Edit with orvane-broker user add|passwd|remove.\n";
  for (const auto& [name, hash] : users_) text << name << ':' << formatPasswordHash(hash) << '\n';
  return replaceOwnFile(path, text.str(), error);
}

bool UsersFile::setPassword(const std::string& name, std::string_view password) {
  PasswordHash hash;
  // The cheap checks run first, so a bad name or empty password costs no scrypt run. An existing
  // entry is replaced only once the new hash is complete.
  if (!isValidUserName(name) || password.empty() || !hashPassword(password, hash)) return false;
  users_[name] = hash;
  return true;
}

bool UsersFile::remove(const std::string& name) { return users_.erase(name) != 0; }

bool UsersFile::verify(const std::string& name, std::string_view password) const {
  const auto it = users_.find(name);
  if (it != users_.end()) return verifyPassword(it->second, password);
  // The result is dropped; the call is made for the time it takes.
  verifyPassword(decoy(), password);
  return false;
}

PasswordHash UsersFile::decoy() const {
  PasswordHash decoy;  // the default cost, for a file without users
  uint64_t dearest = 0;
  for (const auto& entry : users_) {
    const PasswordHash& hash = entry.second;
    // The product is proportional to scrypt's work: 2^15 * 8 * 1 is 262144. Entries of equal cost
    // keep the first one found, and only the cost fields are copied, not a user's salt or hash.
    const uint64_t cost = (uint64_t{1} << hash.log2N) * hash.r * hash.p;
    if (cost <= dearest) continue;
    dearest = cost;
    decoy.log2N = hash.log2N;
    decoy.r = hash.r;
    decoy.p = hash.p;
  }
  return decoy;
}

}  // namespace orvane::security
