/*
 * Checks the general JSON tree by reading text into a JsonValue, writing it back and looking
 * members up by path. The helpers read and written are the two halves of the round trip. Comparing
 * text works because the tree keeps the order of members, their repeats and the spelling of
 * numbers.
 */
#include "support/json/value.hpp"

#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace support::json {
namespace {

// A failed read is recorded against the running test but does not stop it; the value is returned
// as it stands.
JsonValue read(std::string_view text) {
  JsonValue value;
  JsonValueTarget target;
  const Status status = readJson(text, target.bind(value));
  EXPECT_TRUE(status.ok()) << status.error().message();
  return value;
}

std::string written(const JsonValue& value) {
  std::string text;
  JsonWriter writer(text);
  writeValue(writer, value);
  return text;
}

// The server's pages are indented as the writer indents, so that a page kept
// whole comes back byte for byte (less the final line break), but for the
// characters the server escapes and the writer need not.
TEST(JsonValue, RealisticPagesComeBackByteForByte) {
  for (const char* name : {"issue-label-events-page.json", "issue-milestone-events-page.json",
                           "issue-state-events-page.json"}) {
    SCOPED_TRACE(name);
    std::string page = test_support::fixture(name);
    while (page.ends_with('\n')) page.pop_back();
    const JsonValue value = read(page);
    std::string expected = page;
    // Turns each six-character escape into the character itself, as the writer leaves it.
    // Searching from the start again comes to an end because the replacement holds no backslash.
    for (std::size_t at; (at = expected.find("\\u2014")) != std::string::npos;) {
      expected.replace(at, 6, "\u2014");
    }
    EXPECT_EQ(written(value), expected);
    EXPECT_EQ(read(written(value)), value);
  }
}

TEST(JsonValue, KeepsOrderNumbersAndEscapesAsTheIssueFilesDo) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Numbers keep their spelling: 1e400 is beyond a double and 18446744073709551616 beyond 64 bits,
  // so converting either would lose it. Empty objects and arrays stay on one line, and a lone
  // surrogate becomes U+FFFD.
  const Case cases[] = {
      {R"({"b":1,"a":2,"b":3})", "{\n  \"b\": 1,\n  \"a\": 2,\n  \"b\": 3\n}"},
      {R"([1.50,1e400,-0.0,18446744073709551616,-9223372036854775808,2E-3])",
       "[\n  1.50,\n  1e400,\n  -0.0,\n  18446744073709551616,\n  -9223372036854775808,\n  "
       "2E-3\n]"},
      {R"(["<a & b>","\u2028","\ud800x",null,true,{},[]])",
       "[\n  \"\\u003ca \\u0026 b\\u003e\",\n  \"\\u2028\",\n  \"\uFFFDx\",\n  null,\n  true,\n"
       "  {},\n  []\n]"},
      {R"({"deep":[[{"x":[{}]}]]})",
       "{\n  \"deep\": [\n    [\n      {\n        \"x\": [\n          {}\n        ]\n      }\n    "
       "]\n"
       "  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(written(read(c.in)), c.out);
  }
}

TEST(JsonValue, AValueReadAgainIsReplacedWhole) {
  for (const char* next : {"{}", "null", "\"s\"", "7", "[[1]]"}) {
    SCOPED_TRACE(next);
    // The old value nests an array, an object, a string and a null, so any remains would show
    // beside a fresh reading.
    JsonValue value = read(R"({"a":[1,"x",{"b":null}]})");
    JsonValueTarget target;
    ASSERT_TRUE(readJson(next, target.bind(value)).ok());
    EXPECT_EQ(value, read(next));
    EXPECT_EQ(written(value), written(read(next)));
  }
  EXPECT_EQ(read("null"), JsonValue());
}

// Members are found past nested values of every shape before them, and a
// member of the wrong type, or a path through a non-object, finds nothing.
TEST(JsonValue, FindsAStringOrAnIntegerByItsPath) {
  // Of the two path members the first is found, whereas in a record the later duplicate wins.
  const JsonValue value =
      read(R"({"skip":[{"a":[1,{"b":2}]},"x",{}],"path":"src/a.cpp","old":null,"big":1e3,)"
           R"("range":{"start":{"line":88},"end":{"new_line":90,"line":"90"}},"path":"second"})");
  EXPECT_EQ(value.stringAt({"path"}), "src/a.cpp");
  EXPECT_EQ(value.integerAt({"range", "start", "line"}), 88);
  EXPECT_EQ(value.integerAt({"range", "end", "new_line"}), 90);
  EXPECT_EQ(value.stringAt({"range", "end", "line"}), "90");
  // In turn: a null, a number not written as an integer, an absent member, an object, a step into
  // a string, a step into an array, and a name that exists only one level deeper.
  for (const auto& path : {std::initializer_list<std::string_view>{"old"},
                           {"big"},
                           {"missing"},
                           {"range", "start"},
                           {"path", "x"},
                           {"skip", "a"},
                           {"range", "line"}}) {
    EXPECT_EQ(value.integerAt(path), std::nullopt);
    EXPECT_EQ(value.stringAt(path), std::nullopt);
  }
  EXPECT_EQ(JsonValue().stringAt({"path"}), std::nullopt);
  // A path names object members only; "0" does not select an array element.
  EXPECT_EQ(read("[1]").integerAt({"0"}), std::nullopt);
}

}  // namespace
}  // namespace support::json
