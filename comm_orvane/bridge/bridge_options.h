// The command line of orvane-bridge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/nats_limits.h"

namespace orvane::bridge {

struct BridgeOptions {
  // "last ADDRESS…": print the site's last values from its bucket instead
  // of bridging (no --ipc needed).
  bool lastValues = false;
  std::vector<std::string> addresses;
  std::string ipcDir;
  std::vector<std::string> natsUrls;
  std::string site;
  // Patterns of the local tree answered for other sites; none: everything
  // but the imported "sites/**".
  std::vector<std::string> exports;
  std::vector<std::string> imports;
  // Patterns whose last values go to the site's key-value bucket.
  std::vector<std::string> mirrors;
  std::string credentialsFile;
  std::string tlsCaFile;
  std::string tlsCertFile;
  std::string tlsKeyFile;
  bool tls = false;
  uint32_t requestTimeoutMs = 5000;
  uint32_t workers = 8;
  // Subscriptions to other sites: how long a lease lasts unless renewed,
  // and how often the other site samples the nodes of one.
  uint32_t leaseMs = 10000;
  uint32_t samplingMs = 100;
  // How often a mirrored subtree is read into the bucket.
  uint32_t mirrorIntervalMs = 1000;
  // The JetStream domain of the buckets (a hub's, reached from a leaf site).
  std::string jetStreamDomain;
  size_t maxControlLine = kDefaultMaxControlLine;
  bool help = false;
  bool version = false;
};

// False, with `error` set, for an unknown option, a bad value or a missing
// --ipc, --site or --nats.
bool parseBridgeOptions(int argc, const char* const* argv, BridgeOptions& out, std::string& error);
const char* bridgeUsage();

}  // namespace orvane::bridge
