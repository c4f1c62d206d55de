// What a broker tells its owner about connections, registrations and
// refusals, at the level the owner chose. The embedded broker of an
// OrvaneSystem says nothing; orvane-broker writes the lines to stderr.
//
// Threading: the sink is called on the broker's event-loop thread only.
#pragma once

#include <functional>
#include <string>

namespace orvane::broker {

enum class LogLevel {
  Quiet = 0,    // nothing
  Warning = 1,  // refusals: peers, registrations, malformed frames
  Info = 2,     // and connections opened and closed, registrations made
};

using LogSink = std::function<void(LogLevel level, const std::string& line)>;

struct BrokerLog {
  LogLevel level = LogLevel::Quiet;
  LogSink sink;

  bool enabled(LogLevel wanted) const { return sink && wanted != LogLevel::Quiet && wanted <= level; }
  // `line` is only built when the level is enabled.
  template <typename MakeLine>
  void write(LogLevel wanted, MakeLine&& line) const {
    if (enabled(wanted)) sink(wanted, line());
  }
};

}  // namespace orvane::broker
