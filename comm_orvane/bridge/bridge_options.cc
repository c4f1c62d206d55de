#include "bridge/bridge_options.h"

#include <charconv>
#include <cstring>

#include "bridge/subject_mapping.h"
#include "registry/address_pattern.h"

namespace orvane::bridge {

namespace {

bool parseNumber(const char* text, uint64_t least, uint64_t most, uint64_t& out) {
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && at == end && out >= least && out <= most;
}

void splitList(const std::string& text, std::vector<std::string>& out) {
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

bool validPattern(const std::string& text) {
  registry::AddressPattern pattern;
  return registry::AddressPattern::parse(text, pattern);
}

}  // namespace

const char* bridgeUsage() {
  return "usage: orvane-bridge --ipc DIR --nats URL[,URL…] --site NAME [options]\n"
         "       orvane-bridge last --nats URL --site NAME ADDRESS…   the site's last values,\n"
         "                          one JSON line each, \"stale\" when the site does not answer\n"
         "  --export PATTERN        serve these local nodes to other sites (repeatable;\n"
         "                          default: everything but sites/**)\n"
         "  --import SITE           serve SITE's nodes here as sites/SITE/** (repeatable)\n"
         "  --mirror PATTERN        keep the last values of these nodes in the site's\n"
         "                          key-value bucket (repeatable)\n"
         "  --mirror-interval MS    how often mirrored nodes are read (default 1000)\n"
         "  --js-domain NAME        the JetStream domain of the buckets (a hub's)\n"
         "  --credentials FILE      this site's NATS credentials: lines user=, password=,\n"
         "                          token= or creds= (a .creds file); owner-only file\n"
         "  --tls                   require TLS to the NATS servers\n"
         "  --tls-ca FILE           CA certificates that verify the servers (implies --tls)\n"
         "  --tls-cert FILE --tls-key FILE   a client certificate\n"
         "  --request-timeout MS    a request to another site fails after this (default 5000)\n"
         "  --workers N             threads for other sites' subscriptions, and N x 65\n"
         "                          of their requests in flight at most (default 8)\n"
         "  --lease MS              a subscription to another site ends unless renewed\n"
         "                          within this (default 10000)\n"
         "  --sampling MS           the other site samples subscribed nodes this often\n"
         "                          (default 100)\n"
         "  --max-control-line N    the servers' max_control_line (default 4096)\n"
         "  --version, --help\n";
}

bool parseBridgeOptions(int argc, const char* const* argv, BridgeOptions& out, std::string& error) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "last") {
    out.lastValues = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const std::string option = argv[i];
    if (out.lastValues && option.rfind("--", 0) != 0) {
      out.addresses.push_back(option);
      continue;
    }
    if (option == "--help" || option == "-h") {
      out.help = true;
      return true;
    }
    if (option == "--version") {
      out.version = true;
      return true;
    }
    if (option == "--tls") {
      out.tls = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unknown argument " + option;
      return false;
    }
    const std::string value = argv[++i];
    uint64_t number = 0;
    if (option == "--ipc") {
      out.ipcDir = value;
    } else if (option == "--nats") {
      splitList(value, out.natsUrls);
    } else if (option == "--site") {
      if (!isSiteName(value)) {
        error = "--site: a site name is 1 to 64 letters, digits, '_' or '-'";
        return false;
      }
      out.site = value;
    } else if (option == "--export" || option == "--mirror") {
      if (!validPattern(value)) {
        error = option + ": not an address or a subtree pattern: " + value;
        return false;
      }
      (option == "--export" ? out.exports : out.mirrors).push_back(value);
    } else if (option == "--import") {
      if (!isSiteName(value)) {
        error = "--import: a site name is 1 to 64 letters, digits, '_' or '-'";
        return false;
      }
      out.imports.push_back(value);
    } else if (option == "--js-domain") {
      out.jetStreamDomain = value;
    } else if (option == "--credentials") {
      out.credentialsFile = value;
    } else if (option == "--tls-ca") {
      out.tlsCaFile = value;
      out.tls = true;
    } else if (option == "--tls-cert") {
      out.tlsCertFile = value;
    } else if (option == "--tls-key") {
      out.tlsKeyFile = value;
    } else if (option == "--request-timeout" && parseNumber(value.c_str(), 10, 600000, number)) {
      out.requestTimeoutMs = static_cast<uint32_t>(number);
    } else if (option == "--mirror-interval" && parseNumber(value.c_str(), 50, 3600000, number)) {
      out.mirrorIntervalMs = static_cast<uint32_t>(number);
    } else if (option == "--lease" && parseNumber(value.c_str(), 500, 3600000, number)) {
      out.leaseMs = static_cast<uint32_t>(number);
    } else if (option == "--sampling" && parseNumber(value.c_str(), 10, 3600000, number)) {
      out.samplingMs = static_cast<uint32_t>(number);
    } else if (option == "--workers" && parseNumber(value.c_str(), 1, 256, number)) {
      out.workers = static_cast<uint32_t>(number);
    } else if (option == "--max-control-line" && parseNumber(value.c_str(), 256, 1u << 30, number)) {
      out.maxControlLine = number;
    } else {
      error = "bad option or value: " + option + " " + value;
      return false;
    }
  }
  if (out.lastValues) {
    if (out.site.empty() || out.natsUrls.empty() || out.addresses.empty()) {
      error = "last: --site, --nats and at least one address are required";
      return false;
    }
  } else if (out.ipcDir.empty() || out.site.empty() || out.natsUrls.empty()) {
    error = "--ipc, --site and --nats are required";
    return false;
  }
  if (out.tlsCertFile.empty() != out.tlsKeyFile.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  for (const std::string& site : out.imports) {
    if (site == out.site) {
      error = "--import: a site does not import itself";
      return false;
    }
  }
  return true;
}

}  // namespace orvane::bridge
