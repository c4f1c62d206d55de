#include "tools/broker_command_line.h"

#include <cstdlib>
#include <string_view>

namespace orvane::tools {
namespace {

bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  out = std::strtoul(text, &end, 10);
  return *end == '\0' && out <= max && text[0] != '-';
}

}  // namespace

const char* brokerUsage() {
  return "usage: orvane-broker [options]\n"
         "Runs an Orvane broker on a Unix socket until SIGINT or SIGTERM.\n"
         "\n"
         "  --ipc DIR            IPC directory; the socket is DIR/broker.sock\n"
         "                       (default: $XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>)\n"
         "  --memory PATTERN     serve the subtree PATTERN (for example 'demo/**') from\n"
         "                       the built-in memory provider; may be repeated\n"
         "  --allow-uid UID      also accept peers of user UID (default: only the\n"
         "                       broker's own user); may be repeated\n"
         "  --node-timeout MS    timeout of requests to nodes that set none (default 10000)\n"
         "  --log LEVEL          what to log on stderr: quiet (default), warning (refused\n"
         "                       peers, registrations and frames) or info (also\n"
         "                       connections and registrations made)\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "\n"
         "Prints \"orvane-broker listening on <socket path>\" once it serves.\n";
}

bool parseBrokerCommandLine(int argc, const char* const* argv, BrokerCommandLine& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needValue = [&]() {
      if (value != nullptr) return true;
      error = "option " + std::string(option) + " needs a value";
      return false;
    };
    if (option == "--help" || option == "-h") {
      out.help = true;
    } else if (option == "--version" || option == "-V") {
      out.version = true;
    } else if (option == "--log") {
      if (!needValue()) return false;
      const std::string_view level = value;
      if (level == "quiet") {
        out.broker.log.level = broker::LogLevel::Quiet;
      } else if (level == "warning") {
        out.broker.log.level = broker::LogLevel::Warning;
      } else if (level == "info") {
        out.broker.log.level = broker::LogLevel::Info;
      } else {
        error = "bad log level: " + std::string(level) + " (quiet, warning or info)";
        return false;
      }
      ++i;
    } else if (option == "--ipc") {
      if (!needValue()) return false;
      out.broker.ipcPath = value;
      ++i;
    } else if (option == "--memory") {
      if (!needValue()) return false;
      out.memorySubtrees.emplace_back(value);
      ++i;
    } else if (option == "--allow-uid") {
      unsigned long uid = 0;
      if (!needValue()) return false;
      if (!parseNumber(value, 0xFFFFFFFEul, uid)) {
        error = "bad user id: " + std::string(value);
        return false;
      }
      out.broker.allowedUids.push_back(static_cast<uid_t>(uid));
      ++i;
    } else if (option == "--node-timeout") {
      unsigned long ms = 0;
      if (!needValue()) return false;
      if (!parseNumber(value, 0xFFFFFFFFul, ms) || ms == 0) {
        error = "bad timeout: " + std::string(value);
        return false;
      }
      out.broker.defaultNodeTimeoutMs = static_cast<uint32_t>(ms);
      ++i;
    } else {
      error = "unknown option: " + std::string(option);
      return false;
    }
  }
  return true;
}

}  // namespace orvane::tools
