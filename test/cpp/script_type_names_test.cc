// lib/type-names.js lists the type names for scripts that have no module at
// hand (the CLI's parser, the web page); scripts cannot see the C++ table,
// so this holds the two together: a type added on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "variant/variant_types.h"

namespace {

std::vector<std::string> cppTypeNames() {
  std::vector<std::string> names;
#define ORVANE_TYPE_NAME(enumerator, value, name, ...) names.emplace_back(name);
  ORVANE_VARIANT_TYPES(ORVANE_TYPE_NAME)
#undef ORVANE_TYPE_NAME
  return names;
}

// The quoted names inside `VariantTypeNames = Object.freeze([ ... ])`.
std::vector<std::string> scriptTypeNames(const std::string& source) {
  std::vector<std::string> names;
  const size_t declared = source.find("VariantTypeNames");
  const size_t open = source.find('[', declared);
  const size_t close = source.find(']', open);
  if (declared == std::string::npos || open == std::string::npos || close == std::string::npos) return names;
  for (size_t quote = source.find('\'', open); quote < close; quote = source.find('\'', quote)) {
    const size_t end = source.find('\'', quote + 1);
    if (end > close) break;
    names.push_back(source.substr(quote + 1, end - quote - 1));
    quote = end + 1;
  }
  return names;
}

TEST(ScriptTypeNames, AreTheVariantTypesInNumberOrder) {
  std::ifstream file(ORVANE_SOURCE_DIR "/lib/type-names.js");
  ASSERT_TRUE(file.good()) << "cannot read lib/type-names.js";
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(scriptTypeNames(text.str()), cppTypeNames());
}

}  // namespace
