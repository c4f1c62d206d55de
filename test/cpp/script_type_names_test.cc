// lib/type-names.js lists the type names for scripts that have no module at
// hand (the CLI's parser, the web page); scripts cannot see the C++ table,
// so this holds the two together: a type added on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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
  const std::regex array(R"(VariantTypeNames\s*=\s*Object\.freeze\(\[([^\]]*)\]\))");
  std::smatch found;
  if (!std::regex_search(source, found, array)) return names;
  const std::string list = found[1];
  const std::regex quoted(R"('([^']*)')");
  for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) names.push_back((*it)[1]);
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
