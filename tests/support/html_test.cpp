#include "support/html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace support {
namespace {

// Plain runs go whole between references: a reference at either end, two
// in a row, and bytes of other characters, a NUL among them, as they are.
TEST(Html, EscapesTheFiveBytesAndKeepsEveryOther) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"<b>&&'x'\"", "&lt;b&gt;&amp;&amp;&#39;x&#39;&quot;"},
      {"a<b", "a&lt;b"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
      {std::string_view("a\0>", 3), std::string_view("a\0&gt;", 6)},
  };
  for (const auto& [text, escaped] : cases) {
    std::string out = "kept|";
    appendHtmlEscaped(out, text);
    EXPECT_EQ(out, "kept|" + std::string(escaped)) << text;
  }
}

}  // namespace
}  // namespace support
