// A private temporary directory, removed with everything in it on destruction.
#pragma once

#include <string>

namespace bench {

class TempDir {
 public:
  // Under /tmp rather than $TMPDIR: Unix socket paths must stay short.
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace bench
