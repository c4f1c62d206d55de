// Where the running program lives: its sibling programs are found there.
#pragma once

#include <string>

namespace bench {

std::string programDirectory();

}  // namespace bench
