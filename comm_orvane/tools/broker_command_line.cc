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
         "       orvane-broker user add|passwd|remove NAME [--users FILE | --ipc DIR]\n"
         "       orvane-broker rule add NAME allow|deny OPERATIONS PATTERN [--rules FILE | --ipc DIR]\n"
         "       orvane-broker rule list [--rules FILE | --ipc DIR]\n"
         "       orvane-broker rule remove NAME [allow|deny OPERATIONS PATTERN] [--rules FILE | --ipc DIR]\n"
         "       orvane-broker rule map|unmap uid:N [USER] [--rules FILE | --ipc DIR]\n"
         "       orvane-broker fingerprint [--cert FILE | --ipc DIR]\n"
         "Runs an Orvane broker on a Unix socket (and on TCP with --tcp) until SIGINT or\n"
         "SIGTERM. 'user' edits the users file (the password is read from stdin, never\n"
         "from the command line); 'rule' edits who may do what (NAME a user or uid:N;\n"
         "OPERATIONS a comma list of read, write, create, remove, browse, subscribe,\n"
         "provide, or all; PATTERN with '*' for one segment and a last '**' for any depth;\n"
         "deny wins, no grant means no access; 'rule map' gives a local peer of uid N\n"
         "that does not log in the rules of USER; a running broker reloads the file when it\n"
         "changes and on SIGHUP); 'fingerprint' prints the certificate's SHA-256 fingerprint.\n"
         "\n"
         "  --ipc DIR            IPC directory; the socket is DIR/broker.sock\n"
         "                       (default: $XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>)\n"
         "  --memory PATTERN     serve the subtree PATTERN (for example 'demo/**') from\n"
         "                       the built-in memory provider; may be repeated\n"
         "  --allow-uid UID      also accept peers of user UID (default: only the\n"
         "                       broker's own user); may be repeated\n"
         "  --node-timeout MS    timeout of requests to nodes that set none (default 10000)\n"
         "  --threads N          event-loop threads for the local connections, 1 to 64\n"
         "                       (default: one per core, 1 to 16)\n"
         "  --log LEVEL          what to log on stderr: quiet (default), warning (refused\n"
         "                       peers, registrations and frames) or info (also\n"
         "                       connections and registrations made)\n"
         "  --tcp HOST:PORT      also listen on TCP, TLS 1.3 only, every connection logs\n"
         "                       in (off by default; port 0 picks a free port)\n"
         "  --cert FILE          the broker's PEM certificate (default DIR/broker.crt);\n"
         "  --key FILE           and its key (default DIR/broker.key): both generated,\n"
         "                       self-signed, when both are missing\n"
         "  --users FILE         users allowed to log in over TCP (default DIR/users)\n"
         "  --rules FILE         who may do what (default DIR/rules; none: everyone\n"
         "                       let in may do everything)\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "\n"
         "DIR/broker.conf may set tcp, certificate, key, users and threads as well ('key = value'\n"
         "lines); options given here win.\n"
         "\n"
         "Prints \"orvane-broker listening on <socket path>\" once it serves, then with TCP\n"
         "\"orvane-broker listening on tcp://HOST:PORT fingerprint <SHA-256>\", and last\n"
         "\"orvane-broker access: ...\": which rules are in force, or that there are none.\n";
}

bool parseBrokerCommandLine(int argc, const char* const* argv, BrokerCommandLine& out, std::string& error) {
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "user") {
    if (argc < 3 || argv[2][0] == '-') {
      error = "user needs an action (add, passwd, remove) and a name";
      return false;
    }
    out.userAction = argv[2];
    if (out.userAction != "add" && out.userAction != "passwd" && out.userAction != "remove") {
      error = "unknown user action: " + out.userAction;
      return false;
    }
    // An option where the name belongs is a forgotten name, not an unknown option.
    if (argc < 4 || argv[3][0] == '-') {
      error = "user " + out.userAction + " needs a name";
      return false;
    }
    out.userName = argv[3];
    first = 4;
  } else if (argc > 1 && std::string_view(argv[1]) == "rule") {
    out.ruleAction = argc > 2 ? argv[2] : "";
    const std::string& action = out.ruleAction;
    if (action != "add" && action != "list" && action != "remove" && action != "map" && action != "unmap") {
      error = "rule needs an action (add, list, remove, map, unmap)";
      return false;
    }
    first = 3;
    while (first < argc && argv[first][0] != '-') out.ruleWords.push_back(argv[first++]);
    const size_t words = out.ruleWords.size();
    const bool fits = action == "add"      ? words == 4
                      : action == "list"   ? words == 0
                      : action == "remove" ? words == 1 || words == 4
                      : action == "map"    ? words == 2
                                           : words == 1;
    if (!fits) {
      error = action == "add"      ? "rule add needs NAME allow|deny OPERATIONS PATTERN"
              : action == "list"   ? "rule list takes no words"
              : action == "remove" ? "rule remove needs NAME, or NAME allow|deny OPERATIONS PATTERN"
              : action == "map"    ? "rule map needs uid:N USER"
                                   : "rule unmap needs uid:N";
      return false;
    }
  } else if (argc > 1 && std::string_view(argv[1]) == "fingerprint") {
    out.fingerprint = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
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
    } else if (option == "--tcp" || option == "--cert" || option == "--key" || option == "--users" ||
               option == "--rules") {
      if (!needValue()) return false;
      std::string& field = option == "--tcp"     ? out.broker.tcpListen
                           : option == "--cert"  ? out.broker.certificateFile
                           : option == "--key"   ? out.broker.keyFile
                           : option == "--rules" ? out.broker.rulesFile
                                                 : out.broker.usersFile;
      field = value;
      ++i;
    } else if (option == "--threads") {
      unsigned long threads = 0;
      if (!needValue()) return false;
      if (!parseNumber(value, orvane::broker::BrokerOptions::kMaxThreads, threads) || threads == 0) {
        error = "bad thread count: " + std::string(value);
        return false;
      }
      out.broker.threads = static_cast<unsigned>(threads);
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
