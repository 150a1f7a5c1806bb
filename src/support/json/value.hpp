#pragma once
// A JSON value kept whole, as received: every member in the order it came,
// strings as read, integers of the signed 64-bit range as such and any other
// number as the text it was written in. For records kept with every member
// the server sends, whatever it adds next.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/json/reader.hpp"
#include "support/json/record.hpp"
#include "support/json/writer.hpp"

namespace support::json {

struct JsonValue {
  enum class Kind { Null, Boolean, Integer, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  // A string; or a number that is not a signed 64-bit integer, as written.
  std::string text;
  // An object's member names, in the order received (repeats kept).
  std::vector<std::string> keys;
  // An array's elements, or an object's values (elements[i] is keys[i]'s).
  std::vector<JsonValue> elements;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Reads any value into the JsonValue it is bound to.
class JsonValueTarget final : public ValueTarget {
 public:
  JsonValueTarget();
  ~JsonValueTarget() override;
  JsonValueTarget(const JsonValueTarget&) = delete;
  JsonValueTarget& operator=(const JsonValueTarget&) = delete;

  JsonValueTarget& bind(JsonValue& value) {
    value_ = &value;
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
  Container& container();

  JsonValue* value_ = nullptr;
  // The object or array being read into the bound value, with a target of
  // its own for its members or elements, one at a time.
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
