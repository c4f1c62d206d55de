/*
 * Resolves the /proc/self/exe link, so the result doesn't depend on the working directory.
 */
#include "common/self_path.h"

#include <filesystem>

namespace bench {

std::string programDirectory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

}  // namespace bench
