/*
 * Edits the users file and prints the certificate's fingerprint, both without a running broker.
 * runUserCommand checks the name, loads the file, makes sure the user's presence suits the action,
 * reads a password if one is needed and saves at the end. Passwords pass through readPassword,
 * which relies on NoEcho for the terminal and on Wiped to clear the text when it goes out of
 * scope. Paths that are not given are taken from the directory of the broker's socket.
 */
#include "tools/user_command.h"

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "security/certificate.h"
#include "security/users_file.h"
#include "transport/ipc_endpoint.h"

namespace orvane::tools {
namespace {

// Turns terminal echo off for as long as it lives.
class NoEcho {
 public:
  // Active only if stdin is a terminal and its settings could be read, so the destructor has real
  // settings to put back. Piped input is left alone.
  NoEcho() : active_(::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool active() const { return active_; }

 private:
  // Must stay declared before active_: members are initialised in this order, and initialising
  // active_ fills saved_ through tcgetattr. The other way round, the {} would erase the settings
  // just read.
  termios saved_{};
  bool active_;
};

struct Wiped {
  std::string text;
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory about to be
  // freed.
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

// False on end of input, an empty first line or two entries that differ; the caller has one
// message for all three.
bool readPassword(const std::string& name, std::istream& in, std::ostream& err, Wiped& password) {
  NoEcho noEcho;
  // Prompts go to `err`, which keeps `out` for the result.
  if (noEcho.active()) err << "password for " << name << ": " << std::flush;
  if (!std::getline(in, password.text) || password.text.empty()) return false;
  // Piped input is read once: there is no typing error to catch, and a script need not send the
  // password twice.
  if (!noEcho.active()) return true;
  Wiped again;
  // Starts with a newline because the user's own Enter was not echoed.
  err << "\nagain: " << std::flush;
  const bool same = std::getline(in, again.text) && again.text == password.text;
  err << "\n";
  return same;
}

std::string directoryOf(const BrokerCommandLine& command) {
  return transport::ipcEndpointFor(command.broker.ipcPath).directory;
}

}  // namespace

int runUserCommand(const BrokerCommandLine& command, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string path =
      command.broker.usersFile.empty() ? directoryOf(command) + "/users" : command.broker.usersFile;
  if (!security::isValidUserName(command.userName)) {
    err << "orvane-broker: bad user name (1 to 64 of letters, digits, '._-@')\n";
    return 2;
  }
  std::string error;
  // The users of a broker's own directory may come before its first start.
  if (command.broker.usersFile.empty() &&
      ovIsBad(transport::prepareIpcDirectory(transport::ipcEndpointFor(command.broker.ipcPath), error))) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  security::UsersFile users;
  const OvResult loaded = security::UsersFile::load(path, users, error);
  // A missing file is accepted for "add" alone, which then creates it with the first user;
  // "passwd" and "remove" need a user who is already there.
  if (ovIsBad(loaded) && !(loaded == OV_INVALID_ADDRESS && command.userAction == "add")) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  if (command.userAction == "remove") {
    if (!users.remove(command.userName)) {
      err << "orvane-broker: no user " << command.userName << " in " << path << "\n";
      return 1;
    }
  } else {
    // Both checks on the user come before the prompt, so nobody types a password for a command
    // that cannot succeed.
    if (command.userAction == "add" && users.contains(command.userName)) {
      err << "orvane-broker: user " << command.userName << " exists; change the password with 'user passwd'\n";
      return 1;
    }
    if (command.userAction == "passwd" && !users.contains(command.userName)) {
      err << "orvane-broker: no user " << command.userName << " in " << path << "\n";
      return 1;
    }
    Wiped password;
    if (!readPassword(command.userName, in, err, password)) {
      err << "orvane-broker: no password given, or the two differ\n";
      return 1;
    }
    if (!users.setPassword(command.userName, password.text)) {
      err << "orvane-broker: cannot hash the password\n";
      return 1;
    }
  }
  // The first write to the users file; failures above leave it unchanged.
  if (ovIsBad(users.save(path, error))) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  out << "orvane-broker: " << (command.userAction == "remove" ? "removed " : "saved ") << command.userName << " in "
      << path << "\n";
  return 0;
}

// Reads just the certificate. It neither prepares the directory nor generates anything, so it
// fails until a certificate file exists.
int runFingerprintCommand(const BrokerCommandLine& command, std::ostream& out, std::ostream& err) {
  const std::string path =
      command.broker.certificateFile.empty() ? directoryOf(command) + "/broker.crt" : command.broker.certificateFile;
  security::CertificatePtr certificate;
  std::string error;
  if (ovIsBad(security::readCertificateFile(path, certificate, error))) {
    err << "orvane-broker: " << error << "\n";
    return 1;
  }
  out << security::formatFingerprint(security::fingerprintOf(certificate.get())) << "\n";
  return 0;
}

}  // namespace orvane::tools
