#include "support/json/writer.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string input;
    std::string written;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"quote \" and \\ backslash", R"("quote \" and \\ backslash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a href=x>&amp;</a>", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F", "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7F\""},
      {"bad \xFF byte", R"("bad \ufffd byte")"},
      {"cut \xE2\x82", R"("cut \ufffd\ufffd")"},
      {"overlong \xC0\xAF", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"\xEF\xBF\xBD kept", "\"\xEF\xBF\xBD kept\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(escaped(c.input), c.written);
    // Long texts are scanned in blocks: the same bytes at every offset in
    // and across them, several in one block.
    const std::string inner = c.written.substr(1, c.written.size() - 2);
    // inner lacks the outer quotes, because the longer text carries them once around both copies.
    for (std::size_t before = 1; before <= 33; ++before) {
      const std::string pad(before, 'x');
      EXPECT_EQ(escaped(pad + c.input + c.input + pad), '"' + pad + inner + inner + pad + '"')
          << before;
    }
  }
}

// Valid text and text with an invalid byte are scanned in different ways:
// each byte that is escaped, alone at every place of a long string of
// either, next to a multi-byte sequence, is escaped there.
TEST(JsonWriter, EscapesEachByteWhereverItStandsInALongString) {
  struct Case {
    std::string byte;
    std::string written;
  };
  const Case cases[] = {
      {">", R"(\u003e)"}, {"<", R"(\u003c)"}, {"&", R"(\u0026)"},    {"\"", R"(\")"},
      {"\\", R"(\\)"},    {"\n", R"(\n)"},    {"\x1f", R"(\u001f)"},
  };
  const std::string invalid = "\xFF";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    for (const std::string& start : {std::string(), invalid}) {
      const std::string written = start.empty() ? "" : R"(\ufffd)";
      for (std::size_t at = 0; at <= 48; ++at) {
        const std::string before = std::string(at, 'x') + "\xC3\xA9";
        const std::string after = "\xE2\x82\xAC" + std::string(48 - at, 'y');
        EXPECT_EQ(escaped(start + before + c.byte + after),
                  '"' + written + before + c.written + after + '"')
            << at << (start.empty() ? " in valid text" : " after an invalid byte");
      }
    }
  }
}

TEST(JsonWriter, IndentsNestedContainersAndWritesEmptyOnesShort) {
  std::string out;
  JsonWriter writer(out);
  writer.beginObject();
  writer.key("n");
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit type before
  // the minus applies.
  writer.integer(-9223372036854775807 - 1);
  writer.key("list");
  writer.beginArray();
  writer.string("a");
  writer.beginObject();
  writer.endObject();
  writer.beginArray();
  writer.endArray();
  writer.null();
  writer.endArray();
  writer.key("when");
  writer.timestamp(Timestamp{});
  writer.endObject();
  EXPECT_EQ(out,
            "{\n"
            "  \"n\": -9223372036854775808,\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    {},\n"
            "    [],\n"
            "    null\n"
            "  ],\n"
            "  \"when\": \"0001-01-01T00:00:00Z\"\n"
            "}");
}

}  // namespace
}  // namespace support
