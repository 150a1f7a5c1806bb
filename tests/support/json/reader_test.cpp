/*
 * Decodes JSON text into one sample record in three ways: exactly through readSample, quickly
 * through a FastReader, and in pieces through a StreamReader. A single field table describes the
 * record to all of them. The tests fix what absent, null, repeated, mistyped and badly encoded
 * input gives, and hold the quick way to the values and messages of the exact one.
 */
#include "support/json/reader.hpp"

#include <gtest/gtest.h>

#include "error_assertions.hpp"
#include "support/json/record.hpp"

namespace support::json {
namespace {

using test_support::failsWith;

// The optional members can tell "not given" from a value; the plain ones fall back to zero, empty
// text or a zero timestamp.
struct Sample {
  std::int64_t count = 0;
  std::string name;
  Timestamp when;
  std::optional<Timestamp> until;
  std::optional<std::vector<std::string>> tags;
};

// Ties each key to the member it fills. The unnamed parameter carries no data and only selects the
// overload for Sample. A key without an entry here is skipped as unknown, without an error.
constexpr auto jsonFields(Type<Sample>) {
  return std::tuple{field("count", &Sample::count), field("name", &Sample::name),
                    field("when", &Sample::when), field("until", &Sample::until),
                    field("tags", &Sample::tags)};
}

Result<Sample> readSample(std::string_view text) {
  return decodeRecord<Sample>(text);
}

TEST(JsonReader, MissingAndNullLeaveZeroValuesAndListsKeepNullApartFromEmpty) {
  const Sample empty = readSample("{}").value();
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.name, "");
  EXPECT_TRUE(empty.when.isZero());
  EXPECT_FALSE(empty.until.has_value());
  EXPECT_FALSE(empty.tags.has_value());

  const Sample nulls =
      readSample(R"({"count":null,"name":null,"when":null,"until":null,"tags":null})").value();
  EXPECT_EQ(nulls.count, 0);
  EXPECT_FALSE(nulls.tags.has_value());

  const Sample emptyList = readSample(R"({"tags":[]})").value();
  ASSERT_TRUE(emptyList.tags.has_value());
  EXPECT_TRUE(emptyList.tags->empty());
  // A bare null is accepted in place of an object.
  EXPECT_TRUE(readSample("null").ok());
}

TEST(JsonReader, MatchesKeysExactlyFirstThenIgnoringCaseAndLaterDuplicatesWin) {
  // An exact match earns no lasting priority: count takes 1, 2 and then 3, because COUNT comes
  // last. The second tags list replaces the first instead of adding to it.
  const Sample sample =
      readSample(R"({"NAME":"upper","name":"exact","Count":1,"count":2,"COUNT":3,)"
                 R"("unknown":{"deep":[1,{"x":[]}]},"ſ":1,"tags":["a"],"tags":["b","c"]})")
          .value();
  EXPECT_EQ(sample.name, "exact");
  EXPECT_EQ(sample.count, 3);
  EXPECT_EQ(sample.tags, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(readSample(R"({"nAmE":"folded"})").value().name, "folded");
  // U+017F folds to "s": "tag\u017f" names the tags field.
  EXPECT_TRUE(readSample("{\"tag\xC5\xBF\":[\"x\"]}").value().tags.has_value());
}

TEST(JsonReader, FailsTheWholeReadNamingTheMember) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Integers must be written as plain digits, so 1.0 and 1e3 fail though their values are whole.
  // The two long numbers lie one step outside the range of std::int64_t. Array positions in
  // messages count from zero, hence tags[1] for the second element.
  const Case cases[] = {
      {R"({"count":"1"})", R"("count": expected an integer, got string "1")"},
      {R"({"count":1.0})", R"("count": expected an integer, got number 1.0)"},
      {R"({"count":1e3})", R"("count": expected an integer, got number 1e3)"},
      {R"({"count":9223372036854775808})", R"("count": expected an integer)"},
      {R"({"count":-9223372036854775809})", R"("count": expected an integer)"},
      {R"({"count":true})", R"("count": expected an integer, got a boolean)"},
      {R"({"name":5})", R"("name": expected a string, got number 5)"},
      {R"({"name":{}})", R"("name": expected a string, got an object)"},
      {R"({"when":"yesterday"})", R"("when": expected an RFC 3339 timestamp)"},
      {R"({"until":"2024-01-01"})", R"("until": expected an RFC 3339 timestamp)"},
      {R"({"tags":"a"})", R"("tags": expected an array)"},
      {R"({"tags":["a",1]})", R"("tags[1]": expected a string, got number 1)"},
      {R"([])", "value: expected an object, got an array"},
      {R"({"name":"a"} x)", "invalid character after top-level value"},
      {R"({"name":"a")", "unexpected end of input"},
      {"", "unexpected end of input"},
      {R"({"name":"a\x"})", "json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(failsWith(readSample(c.text), c.message));
  }
}

TEST(JsonReader, QuickDecodingGivesTheExactReadersValuesAndErrors) {
  // One reader serves all the texts, so anything left over from a failed or abandoned one would
  // show in the next.
  FastReader quick;
  const std::string texts[] = {
      R"({"count":3,"name":"a","when":"2024-01-01T10:00:00.5+01:00","tags":["x","y"]})",
      R"({"NAME":"upper","nAmE":"folded","tags":[],"unknown":{"deep":[1]}})",
      "{\"tags\":[\"a\"],\"name\":\"a\xFF\"}",  // the quick reader gives up after tags
      "null",
      R"({"count":"1"})",
      R"({"tags":["a",1]})",
      R"({"name":"a"} x)",
      R"({"name":"a")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Result<Sample> exact = readSample(text);
    const Result<Sample> quickly = decodeQuickly<Sample>(quick, text);
    ASSERT_EQ(quickly.ok(), exact.ok());
    if (!exact.ok()) {
      // Even the wording must agree, so a caller cannot tell which way was taken.
      EXPECT_EQ(quickly.error().message(), exact.error().message());
      continue;
    }
    EXPECT_EQ(quickly.value().count, exact.value().count);
    EXPECT_EQ(quickly.value().name, exact.value().name);
    EXPECT_EQ(quickly.value().when.unixSeconds, exact.value().when.unixSeconds);
    EXPECT_EQ(quickly.value().tags, exact.value().tags);
  }
}

TEST(JsonReader, InvalidUtf8AndLoneSurrogatesReadAsReplacementCharacters) {
  // The literal is split because a hex escape would swallow the following b as another digit. E2
  // 82 begins a three-byte character that never ends, and each of its bytes gets its own
  // replacement.
  EXPECT_EQ(readSample("{\"name\":\"a\xFF"
                       "b\xE2\x82\"}")
                .value()
                .name,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(readSample(R"({"name":"\ud800x\udc00\ud83d\ude00\ud800\ud800"})").value().name,
            "\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  // The doubled backslash is an escaped backslash, so the ud800 after it is plain text.
  EXPECT_EQ(readSample(R"({"name":"\\ud800 \u00e9"})").value().name, "\\ud800 \xC3\xA9");
}

TEST(JsonReader, StreamReaderDecodesPiecesAndIgnoresWhatFollows) {
  const std::string text =
      R"({"name":"split \ud83d\ude00 here \udc00\ud800","count":12345,"tags":["x"]} trailing [garbage)";
  // One-byte pieces cut through every escape and through 12345, so the reader has to carry its
  // state from feed to feed. Pieces that lie wholly after the closing brace must be accepted too,
  // where readSample would refuse them.
  for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    Sample sample;
    TableTarget<Sample> target;
    StreamReader reader(target.bind(sample));
    for (std::size_t pos = 0; pos < text.size(); pos += piece) {
      ASSERT_TRUE(reader.feed(std::string_view(text).substr(pos, piece)).ok());
    }
    ASSERT_TRUE(reader.finish().ok());
    EXPECT_EQ(sample.name, "split \xF0\x9F\x98\x80 here \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(sample.count, 12345);
  }
  // Without any input, finish is an error and not an empty record.
  Sample sample;
  TableTarget<Sample> target;
  StreamReader empty(target.bind(sample));
  EXPECT_TRUE(failsWith(empty.finish(), "unexpected end of input"));
}

}  // namespace
}  // namespace support::json
