#include "support/json/value.hpp"

#include "support/utf8.hpp"

namespace support::json {

class JsonValueTarget::Container final : public ObjectTarget, public ArrayTarget {
 public:
  Container& bind(JsonValue& value) {
    value_ = &value;
    return *this;
  }
  Result<ValueTarget*> member(std::string_view key) override {
    appendWithReplacement(value_->keys.emplace_back(), key);
    return &child_.bind(value_->elements.emplace_back());
  }
  ValueTarget* element() override { return &child_.bind(value_->elements.emplace_back()); }

 private:
  JsonValue* value_ = nullptr;
  // The member or element being read: the ones before it are whole, so
  // that growing the container never moves a value still being read.
  JsonValueTarget child_;
};

JsonValueTarget::JsonValueTarget() = default;
JsonValueTarget::~JsonValueTarget() = default;

JsonValueTarget::Container& JsonValueTarget::container() {
  if (!container_) container_ = std::make_unique<Container>();
  return container_->bind(*value_);
}

bool JsonValueTarget::acceptNull() {
  *value_ = JsonValue();
  return true;
}
// Strings and names are kept as every string is read: an invalid byte as
// U+FFFD, so that what is written reads back the same.
bool JsonValueTarget::acceptString(std::string_view text) {
  *value_ = JsonValue{.kind = JsonValue::Kind::String};
  appendWithReplacement(value_->text, text);
  return true;
}
bool JsonValueTarget::acceptInteger(std::int64_t value) {
  *value_ = JsonValue{.kind = JsonValue::Kind::Integer, .integer = value};
  return true;
}
bool JsonValueTarget::acceptNumberText(std::string_view text) {
  *value_ = JsonValue{.kind = JsonValue::Kind::Number, .text = std::string(text)};
  return true;
}
bool JsonValueTarget::acceptBoolean(bool value) {
  *value_ = JsonValue{.kind = JsonValue::Kind::Boolean, .boolean = value};
  return true;
}
ObjectTarget* JsonValueTarget::beginObject() {
  *value_ = JsonValue{.kind = JsonValue::Kind::Object};
  return &container();
}
ArrayTarget* JsonValueTarget::beginArray() {
  *value_ = JsonValue{.kind = JsonValue::Kind::Array};
  return &container();
}

void writeValue(JsonWriter& writer, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null: return writer.null();
    case JsonValue::Kind::Boolean: return writer.boolean(value.boolean);
    case JsonValue::Kind::Integer: return writer.integer(value.integer);
    case JsonValue::Kind::Number: return writer.number(value.text);
    case JsonValue::Kind::String: return writer.string(value.text);
    case JsonValue::Kind::Array:
      writer.beginArray();
      for (const JsonValue& element : value.elements) writeValue(writer, element);
      return writer.endArray();
    case JsonValue::Kind::Object:
      writer.beginObject();
      for (std::size_t i = 0; i < value.keys.size(); ++i) {
        writer.key(value.keys[i]);
        writeValue(writer, value.elements[i]);
      }
      return writer.endObject();
  }
}

}  // namespace support::json
