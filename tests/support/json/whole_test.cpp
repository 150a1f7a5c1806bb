/*
 * Reads JSON into a Whole<Item>, which holds a typed record next to the full value tree, and
 * compares each half with a separate read of the same text. readWhole binds a WholeTarget to a
 * local Whole, runs readJson over the text and returns the filled pair or the error. Texts that
 * decodeRecord refuses have to fail here with the same message.
 */
#include "support/json/whole.hpp"

#include <gtest/gtest.h>

#include "support/json/fast_reader.hpp"

namespace support::json {
namespace {

struct Owner {
  std::int64_t id = 0;
  std::string name;
  // Item's defaulted comparison reaches this one through its optional owner; without it, Item's
  // would be deleted.
  friend bool operator==(const Owner&, const Owner&) = default;
};
constexpr auto jsonFields(Type<Owner>) {
  return std::tuple{field("id", &Owner::id), field("name", &Owner::name)};
}

struct Item {
  std::int64_t id = 0;
  Timestamp at;
  std::optional<std::vector<std::string>> tags;
  std::optional<Owner> owner;
  friend bool operator==(const Item&, const Item&) = default;
};
constexpr auto jsonFields(Type<Item>) {
  return std::tuple{field("id", &Item::id), field("at", &Item::at), field("tags", &Item::tags),
                    field("owner", &Item::owner)};
}

Result<Whole<Item>> readWhole(std::string_view text) {
  Whole<Item> whole;
  WholeTarget<Item> target;
  if (Status read = readJson(text, target.bind(whole)); !read.ok()) return read.error();
  return whole;
}

JsonValue readValue(std::string_view text) {
  JsonValue value;
  JsonValueTarget target;
  EXPECT_TRUE(readJson(text, target.bind(value)).ok());
  return value;
}

TEST(Whole, ReadsTheRecordAndEveryMemberInOnePassWithEitherReader) {
  const char* const texts[] = {
      R"({"id":7,"at":"2024-01-02T03:04:05Z","tags":["a"],"owner":{"id":1,"name":"n"}})",
      // Members the record skips, however deep, are kept in the value.
      (R"({"x":{"y":[1,{"z":null}]},"id":7,"owner":{"avatar":"u","id":2,"extra":[[]]},)"
       R"("at":"2024-01-02T03:04:05+02:00","weight":1.50,"big":18446744073709551616})"),
      R"({"id":1,"at":"2024-01-02T03:04:05Z","tags":null,"owner":null,"id":2})",
      R"({"ID":3,"at":"2024-01-02T03:04:05Z","tags":[],"owner":{}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto whole = readWhole(text);
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    // Both halves are held against separate reads, not literals, so the repeated id and the key
    // spelled ID must come out as they do there, whichever way that is.
    EXPECT_EQ(whole.value().record, decodeRecord<Item>(text).value());
    EXPECT_EQ(whole.value().value, readValue(text));

    Whole<Item> quick;
    WholeTarget<Item> target;
    FastReader fast;
    // A false return is no failure: quick is then left unchecked.
    if (fast.read(text, target.bind(quick))) {
      EXPECT_EQ(quick, whole.value());
    }
  }
}

TEST(Whole, RefusesWhatTheRecordRefusesInTheSameWords) {
  const char* const texts[] = {
      R"({"id":7,"at":"yesterday"})",
      R"({"id":"7","at":"2024-01-02T03:04:05Z"})",
      R"({"x":[1,2],"owner":{"id":1,"name":{"first":"a"}}})",
      R"({"tags":[1]})",
      R"({"tags":{"a":1}})",
      R"([1])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto whole = readWhole(text);
    auto alone = decodeRecord<Item>(text);
    // Both results must be failures before error() is called on either.
    ASSERT_FALSE(alone.ok());
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().message(), alone.error().message());
  }
}

}  // namespace
}  // namespace support::json
