// "--name value" command-line options of the benchmark programs.
#pragma once

#include <string>

namespace bench {

class Options {
 public:
  Options(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // The value after `name`, or `fallback` when the option is absent.
  std::string get(const std::string& name, const std::string& fallback = "") const {
    for (int i = 1; i + 1 < argc_; ++i)
      if (name == argv_[i]) return argv_[i + 1];
    return fallback;
  }
  // Whether `name` is on the command line (a flag without a value).
  bool has(const std::string& name) const {
    for (int i = 1; i < argc_; ++i)
      if (name == argv_[i]) return true;
    return false;
  }
  // Throws std::invalid_argument when the value is not a number.
  long getInt(const std::string& name, long fallback) const {
    const std::string value = get(name);
    return value.empty() ? fallback : std::stol(value);
  }

 private:
  int argc_;
  char** argv_;
};

}  // namespace bench
