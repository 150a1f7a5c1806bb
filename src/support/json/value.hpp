#pragma once
// A JSON value kept whole, as received: every member in the order it came,
// strings as read, integers of the signed 64-bit range as such and any other
// number as the text it was written in. For records kept with every member
// the server sends, whatever it adds next.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/reader.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace support::json {

// Held as a walk of the value in document order, one token per value and per
// member name, with the texts of all names, strings and numbers in one
// buffer: a few blocks of memory per value, however many members it has.
// A default value, like one read from null, is null.
class JsonValue {
 public:
  friend bool operator==(const JsonValue&, const JsonValue&) = default;

  // The string or the integer at `path`, member names from the top object
  // down; none where a member is missing or holds another type. The first
  // of members that share a name is taken.
  std::optional<std::string_view> stringAt(std::initializer_list<std::string_view> path) const;
  std::optional<std::int64_t> integerAt(std::initializer_list<std::string_view> path) const;

 private:
  friend class JsonValueTarget;
  friend void writeValue(JsonWriter& writer, const JsonValue& value);

  enum class Kind : std::uint8_t {
    Null,
    False,
    True,
    Integer,
    Number,
    String,
    Name,
    Array,
    Object
  };
  struct Token {
    Kind kind = Kind::Null;
    // A name's, string's or number's text: where it starts in texts_ and how
    // long it is; an array's elements or an object's members: their count
    // (the tokens that follow are theirs).
    std::size_t start = 0;
    std::size_t length = 0;
    std::int64_t integer = 0;
    friend bool operator==(const Token&, const Token&) = default;
  };

  // Writes the value whose walk starts at token `at`; returns where the
  // next one starts.
  std::size_t writeFrom(JsonWriter& writer, std::size_t at) const;
  // Where the value after the one whose walk starts at `at` starts.
  std::size_t skipFrom(std::size_t at) const;
  // The token of the value at `path`, none where there is none.
  std::optional<std::size_t> tokenAt(std::initializer_list<std::string_view> path) const;
  std::string_view textOf(const Token& token) const {
    return std::string_view(texts_).substr(token.start, token.length);
  }

  std::vector<Token> tokens_;  // none for null
  std::string texts_;
};

// Reads any value into the JsonValue it is bound to, replacing it.
class JsonValueTarget final : public ValueTarget {
 public:
  JsonValueTarget();
  ~JsonValueTarget() override;
  JsonValueTarget(const JsonValueTarget&) = delete;
  JsonValueTarget& operator=(const JsonValueTarget&) = delete;

  JsonValueTarget& bind(JsonValue& value) {
    value_ = &value;
    appending_ = false;
    return *this;
  }
  std::string_view expected() const override { return "a JSON value"; }
  bool acceptNull() override;
  bool acceptString(std::string_view text) override;
  bool acceptInteger(std::int64_t value) override;
  bool acceptNumberText(std::string_view text) override;
  bool acceptBoolean(bool value) override;
  ObjectTarget* beginObject() override;
  ArrayTarget* beginArray() override;

 private:
  class Container;
  using Kind = JsonValue::Kind;

  // Reads the member or element that comes next in `value`'s walk.
  JsonValueTarget& bindNested(JsonValue& value) {
    value_ = &value;
    appending_ = true;
    return *this;
  }
  // Makes the bound value empty, unless the value read is part of it.
  void begin();
  JsonValue::Token& add(Kind kind);
  void addText(Kind kind, std::string_view text);
  Container& container();

  JsonValue* value_ = nullptr;
  bool appending_ = false;  // to the bound value's walk, or replacing it
  // The object or array being read, with a target of its own for its
  // members or elements, one at a time.
  std::unique_ptr<Container> container_;
};

template <>
struct TargetFor<JsonValue> {
  using type = JsonValueTarget;
};

// Writes `value` by the writer's rules, numbers that are not integers as
// their text.
void writeValue(JsonWriter& writer, const JsonValue& value);

}  // namespace support::json
