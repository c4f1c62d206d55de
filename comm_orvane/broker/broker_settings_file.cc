/*
 * Reads a broker's optional settings file and fills in what its owner left unset. The lines are
 * parsed into a separate BrokerOptions, which is merged into the caller's only once the whole file
 * has been accepted, so an error leaves the caller's options as they were. Relative file paths are
 * taken from the given directory, while the TCP listen address is kept as written.
 */
#include "broker/broker_settings_file.h"

#include <sstream>

#include "broker/subscription_settings.h"
#include "security/own_file.h"

namespace orvane::broker {
namespace {

std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string resolved(const std::string& directory, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : directory + "/" + path;
}

void setIfUnset(std::string& field, const std::string& value) {
  if (field.empty()) field = value;
}

// The limit of three digits keeps std::stoul in range, so it cannot throw, and the digits-only
// test refuses signs and blanks. Zero is refused because it means unset when the options are
// merged. `out` changes only on success.
bool threadCount(const std::string& text, unsigned& out) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long parsed = std::stoul(text);
  if (parsed == 0 || parsed > BrokerOptions::kMaxThreads) return false;
  out = static_cast<unsigned>(parsed);
  return true;
}

}  // namespace

OvResult applyBrokerSettingsFile(const std::string& directory, BrokerOptions& options, std::string& error) {
  const std::string path = directory + "/" + kBrokerSettingsFileName;
  std::string text;
  const OvResult loaded = security::readOwnFile(path, text, error);
  // Having no file is not an error, so the message left by the failed read is cleared.
  if (loaded == OV_INVALID_ADDRESS) {
    error.clear();
    return OV_OK;
  }
  if (ovIsBad(loaded)) return loaded;
  std::istringstream file(text);
  BrokerOptions read;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // A '#' cuts the line wherever it stands, so no value can contain one: "users = a#b" yields
    // "a".
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : trimmed(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : trimmed(line.substr(eq + 1));
    // OV_UNSUPPORTED means the key is no subscription limit and is tried against the keys below;
    // another failure is a bad value for a limit.
    const OvResult limit = readSubscriptionSetting(key, value, read.subscriptionLimits);
    if (limit == OV_OK) continue;
    if (limit != OV_UNSUPPORTED) {
      error = path + ": line " + std::to_string(number) + ": '" + key + "' takes a positive whole number";
      return OV_INVALID_CONFIGURATION;
    }
    if (key == "threads") {
      if (threadCount(value, read.threads)) continue;
      error = path + ": line " + std::to_string(number) + ": 'threads' takes a whole number from 1 to " +
              std::to_string(BrokerOptions::kMaxThreads);
      return OV_INVALID_CONFIGURATION;
    }
    // When one of these keys is repeated, the last line wins, since each overwrites the field.
    std::string* field = key == "tcp"           ? &read.tcpListen
                         : key == "certificate" ? &read.certificateFile
                         : key == "key"         ? &read.keyFile
                         : key == "users"       ? &read.usersFile
                                                : nullptr;
    if (field == nullptr || value.empty()) {
      error = path + ": line " + std::to_string(number) + " is not 'tcp', 'certificate', 'key', 'users', 'threads', " +
              subscriptionSettingKeys() + " = value";
      return OV_INVALID_CONFIGURATION;
    }
    *field = key == "tcp" ? value : resolved(directory, value);
  }
  setIfUnset(options.tcpListen, read.tcpListen);
  setIfUnset(options.certificateFile, read.certificateFile);
  setIfUnset(options.keyFile, read.keyFile);
  setIfUnset(options.usersFile, read.usersFile);
  if (options.threads == 0) options.threads = read.threads;
  mergeSubscriptionSettings(read.subscriptionLimits, options.subscriptionLimits);
  return OV_OK;
}

}  // namespace orvane::broker
