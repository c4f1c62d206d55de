#include "orvane/tls_rig.h"

#include <cstdio>
#include <stdexcept>

namespace bench::orvane_bench {
namespace {

constexpr auto kStartPatience = std::chrono::seconds(10);
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";
constexpr const char* kTcpLine = "orvane-broker listening on tcp://";

void addUser(const std::string& brokerProgram, const std::string& usersFile) {
  const std::string command = brokerProgram + " user add " + kUser + " --users " + usersFile + " >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "w");
  if (pipe == nullptr) throw std::runtime_error("cannot run orvane-broker user add");
  std::fprintf(pipe, "%s\n", kPassword);
  if (::pclose(pipe) != 0) throw std::runtime_error("orvane-broker user add failed");
}

}  // namespace

TlsRig::TlsRig(const std::string& binDirectory, ProviderLink link) : dir_("orvane-tls-bench") {
  const std::string brokerProgram = binDirectory + "/orvane-broker";
  addUser(brokerProgram, dir_.file("users"));
  broker_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{brokerProgram, "--ipc", dir_.path(), "--tcp", "127.0.0.1:0"}, dir_.file("children.log"));
  std::string line;
  if (!broker_->waitForLine(kTcpLine, kStartPatience, &line)) throw std::runtime_error("orvane-broker did not start");
  // "... tcp://HOST:PORT fingerprint FP"
  const size_t address = std::char_traits<char>::length(kTcpLine);
  const size_t space = line.find(' ', address);
  const size_t fingerprint = line.rfind(' ');
  if (space == std::string::npos || fingerprint <= space) throw std::runtime_error("unexpected line: " + line);
  remote_ = std::string("tcp://") + kUser + ":" + kPassword + "@" + line.substr(address, space - address) +
            "?fingerprint=" + line.substr(fingerprint + 1);
  std::vector<std::string> providerArgs = {binDirectory + "/orvane-bench-provider", "--ipc", dir_.path()};
  if (link == ProviderLink::Tls) providerArgs.insert(providerArgs.end(), {"--remote", remote_});
  provider_ = std::make_unique<ChildProcess>(providerArgs, dir_.file("children.log"));
  if (!provider_->waitForLine("ready", kStartPatience)) throw std::runtime_error("orvane-bench-provider did not start");
}

}  // namespace bench::orvane_bench
