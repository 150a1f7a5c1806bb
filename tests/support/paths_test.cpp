/*
 * Checks the lexical cleaning of paths by cleanPath, and that joinPath cleans what it joins.
 */
#include "support/paths.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace support {
namespace {

TEST(Paths, JoinsAndCleans) {
  // A relative path may climb out of its start, so a/../.. leaves one .. behind, while nothing
  // lies above the root and /../a becomes /a. An empty path becomes a dot.
  const std::pair<const char*, const char*> cases[] = {{"./issues/open", "issues/open"},
                                                       {"a//b/", "a/b"},
                                                       {"/../a", "/a"},
                                                       {"a/../..", ".."},
                                                       {"", "."},
                                                       {"/", "/"},
                                                       {"a/./b/../c", "a/c"},
                                                       {"../../x", "../../x"}};
  for (const auto& [input, cleaned] : cases) EXPECT_EQ(cleanPath(input), cleaned) << input;
  EXPECT_EQ(joinPath("./issues", "open"), "issues/open");
  EXPECT_EQ(joinPath("dest/", ".issues-index.json"), "dest/.issues-index.json");
}

}  // namespace
}  // namespace support
