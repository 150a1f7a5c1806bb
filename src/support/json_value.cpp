/*
 * Builds a JsonValue tree from parsing events and writes such a tree back out. Each accept call
 * overwrites the bound value, while a begin call stores an empty container in it and returns a
 * Container that appends to it. That Container reads nested values through a target of its own, so
 * the chain of targets grows with the nesting depth.
 */
#include "support/json_value.hpp"

namespace support::json {

class JsonValueTarget::Container final : public ObjectTarget, public ArrayTarget {
 public:
  Container& bind(JsonValue& value) {
    value_ = &value;
    return *this;
  }
  Result<ValueTarget*> member(std::string_view key) override {
    // std::get throws unless the value holds an object, which beginObject() ensures before it
    // hands out this target.
    auto& members = std::get<JsonValue::Object>(value_->data);
    // Appends without looking the key up, so a repeated key keeps both entries, in the order
    // received.
    return &child_.bind(members.emplace_back(std::string(key), JsonValue()).second);
  }
  ValueTarget* element() override {
    return &child_.bind(std::get<JsonValue::Array>(value_->data).emplace_back());
  }

 private:
  JsonValue* value_ = nullptr;
  // The member or element being read: the ones before it are whole, so
  // that growing the container never moves a value still being read.
  JsonValueTarget child_;
};

JsonValueTarget::JsonValueTarget() = default;
JsonValueTarget::~JsonValueTarget() = default;

JsonValueTarget::Container& JsonValueTarget::container() {
  // Made on first use: a Container holds a JsonValueTarget, so making one in the constructor would
  // recurse without end.
  if (!container_) container_ = std::make_unique<Container>();
  return container_->bind(*value_);
}

bool JsonValueTarget::acceptNull() {
  value_->data = nullptr;
  return true;
}
bool JsonValueTarget::acceptString(std::string_view text) {
  value_->data = std::string(text);
  return true;
}
bool JsonValueTarget::acceptInteger(std::int64_t value) {
  value_->data = value;
  return true;
}
bool JsonValueTarget::acceptNumberText(std::string_view text) {
  value_->data = JsonValue::Number{std::string(text)};
  return true;
}
bool JsonValueTarget::acceptBoolean(bool value) {
  value_->data = value;
  return true;
}
ObjectTarget* JsonValueTarget::beginObject() {
  value_->data = JsonValue::Object();
  return &container();
}
ArrayTarget* JsonValueTarget::beginArray() {
  value_->data = JsonValue::Array();
  return &container();
}

namespace {

struct ValueWriter {
  JsonWriter& writer;
  void operator()(std::nullptr_t) const { writer.null(); }
  void operator()(bool value) const { writer.boolean(value); }
  void operator()(std::int64_t value) const { writer.integer(value); }
  void operator()(const JsonValue::Number& number) const { writer.number(number.text); }
  void operator()(const std::string& text) const { writer.string(text); }
  void operator()(const JsonValue::Array& elements) const {
    writer.beginArray();
    // writeValue() visits the element with a new ValueWriter, so the recursion goes as deep as the
    // value is nested.
    for (const JsonValue& element : elements) writeValue(writer, element);
    writer.endArray();
  }
  void operator()(const JsonValue::Object& members) const {
    writer.beginObject();
    for (const auto& [key, value] : members) {
      writer.key(key);
      writeValue(writer, value);
    }
    writer.endObject();
  }
};

}  // namespace

void writeValue(JsonWriter& writer, const JsonValue& value) {
  std::visit(ValueWriter{writer}, value.data);
}

}  // namespace support::json
