#include "bridge/credentials_file.h"

#include <sstream>

#include "security/own_file.h"

namespace orvane::bridge {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

OvResult readCredentialsFile(const std::string& path, NatsCredentials& out, std::string& error) {
  std::string contents;
  if (const OvResult read = security::readOwnFile(path, contents, error); ovIsBad(read)) return read;
  std::istringstream lines(contents);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    const std::string key = equals == std::string::npos ? line : trimmed(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
    std::string* field = key == "user"       ? &out.user
                         : key == "password" ? &out.password
                         : key == "token"    ? &out.token
                         : key == "creds"    ? &out.credsFile
                                             : nullptr;
    if (field == nullptr || value.empty()) {
      error = path + ":" + std::to_string(number) + ": expected user=, password=, token= or creds=";
      return OV_INVALID_CONFIGURATION;
    }
    *field = value;
  }
  if (out.user.empty() != out.password.empty()) {
    error = path + ": user and password go together";
    return OV_INVALID_CONFIGURATION;
  }
  return OV_OK;
}

}  // namespace orvane::bridge
