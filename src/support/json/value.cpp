/*
 * Stores any JSON value as one flat list of tokens in document order, then looks up paths and
 * writes the value back by walking that list. The target bound from outside starts the value
 * afresh, while the targets handed out for members and elements append to the same JsonValue.
 * Every array or object token counts its children, and both walks rely on those counts to know
 * where a container ends.
 */
#include "support/json/value.hpp"

#include <string_view>

#include "support/utf8.hpp"

namespace support::json {

class JsonValueTarget::Container final : public ObjectTarget, public ArrayTarget {
 public:
  Container& bind(JsonValue& value, std::size_t token) {
    value_ = &value;
    // An index, not a pointer, because tokens_ may reallocate as children are appended.
    token_ = token;
    return *this;
  }
  Result<ValueTarget*> member(std::string_view key) override {
    ++value_->tokens_[token_].length;
    // The name token goes directly before its value's tokens, the order that writeFrom and tokenAt
    // expect.
    child_.bindNested(*value_).addText(Kind::Name, key);
    return &child_;
  }
  ValueTarget* element() override {
    ++value_->tokens_[token_].length;
    return &child_.bindNested(*value_);
  }

 private:
  JsonValue* value_ = nullptr;
  std::size_t token_ = 0;  // the container's own
  // The member or element being read: the ones before it are whole.
  JsonValueTarget child_;
};

// Defined here, where Container is complete, as the unique_ptr member needs to destroy it.
JsonValueTarget::JsonValueTarget() = default;
JsonValueTarget::~JsonValueTarget() = default;

void JsonValueTarget::begin() {
  if (appending_) return;
  // Enough for most records at once.
  constexpr std::size_t kTokens = 64;
  constexpr std::size_t kTexts = 1024;
  *value_ = JsonValue();
  value_->tokens_.reserve(kTokens);
  value_->texts_.reserve(kTexts);
  appending_ = true;
}

JsonValue::Token& JsonValueTarget::add(Kind kind) {
  begin();
  return value_->tokens_.emplace_back(JsonValue::Token{.kind = kind});
}

// Names, strings and numbers are kept as every string is read: an invalid
// byte as U+FFFD, so that what is written reads back the same.
void JsonValueTarget::addText(Kind kind, std::string_view text) {
  // Must come before start is taken, since it may replace the whole value; the call inside add
  // then does nothing.
  begin();
  const std::size_t start = value_->texts_.size();
  appendWithReplacement(value_->texts_, text);
  JsonValue::Token& token = add(kind);
  token.start = start;
  // Measured in the buffer, not from the input, because a replaced byte grows to three.
  token.length = value_->texts_.size() - start;
}

JsonValueTarget::Container& JsonValueTarget::container() {
  // Made on first use: a Container holds a target by value, so making it eagerly would recurse
  // without end.
  if (!container_) container_ = std::make_unique<Container>();
  // The last token is the container's own only directly after add, before any child is appended.
  return container_->bind(*value_, value_->tokens_.size() - 1);
}

bool JsonValueTarget::acceptNull() {
  // A nested null needs a token to match its parent's count; a top-level one leaves no tokens,
  // equal to a default value.
  if (appending_) {
    add(Kind::Null);
  } else {
    *value_ = JsonValue();
  }
  return true;
}
bool JsonValueTarget::acceptString(std::string_view text) {
  addText(Kind::String, text);
  return true;
}
bool JsonValueTarget::acceptInteger(std::int64_t value) {
  add(Kind::Integer).integer = value;
  return true;
}
bool JsonValueTarget::acceptNumberText(std::string_view text) {
  addText(Kind::Number, text);
  return true;
}
bool JsonValueTarget::acceptBoolean(bool value) {
  add(value ? Kind::True : Kind::False);
  return true;
}
ObjectTarget* JsonValueTarget::beginObject() {
  add(Kind::Object);
  return &container();
}
ArrayTarget* JsonValueTarget::beginArray() {
  add(Kind::Array);
  return &container();
}

std::size_t JsonValue::writeFrom(JsonWriter& writer, std::size_t at) const {
  const Token& token = tokens_[at++];
  switch (token.kind) {
    case Kind::Null: writer.null(); break;
    case Kind::False: writer.boolean(false); break;
    case Kind::True: writer.boolean(true); break;
    case Kind::Integer: writer.integer(token.integer); break;
    case Kind::Number: writer.number(textOf(token)); break;
    case Kind::String: writer.string(textOf(token)); break;
    case Kind::Name: break;  // only inside an object, below
    case Kind::Array:
      writer.beginArray();
      for (std::size_t i = 0; i < token.length; ++i) at = writeFrom(writer, at);
      writer.endArray();
      break;
    case Kind::Object:
      writer.beginObject();
      for (std::size_t i = 0; i < token.length; ++i) {
        writer.key(textOf(tokens_[at++]));
        at = writeFrom(writer, at);
      }
      writer.endObject();
      break;
  }
  return at;
}

// For {"a":[1,2],"b":3} the array is token 2, and skipping it gives 5, the name "b".
std::size_t JsonValue::skipFrom(std::size_t at) const {
  const Token& token = tokens_[at++];
  if (token.kind != Kind::Array && token.kind != Kind::Object) return at;
  for (std::size_t i = 0; i < token.length; ++i) {
    if (token.kind == Kind::Object) ++at;  // the member's name
    at = skipFrom(at);
  }
  return at;
}

std::optional<std::size_t> JsonValue::tokenAt(std::initializer_list<std::string_view> path) const {
  if (tokens_.empty()) return std::nullopt;
  std::size_t at = 0;
  for (const std::string_view name : path) {
    const Token& object = tokens_[at];
    if (object.kind != Kind::Object) return std::nullopt;
    std::size_t member = at + 1;
    std::size_t i = 0;
    // The count is tested first, as member may lie past the last token once all members are
    // skipped.
    for (; i < object.length && textOf(tokens_[member]) != name; ++i) {
      member = skipFrom(member + 1);
    }
    if (i == object.length) return std::nullopt;
    at = member + 1;
  }
  return at;
}

std::optional<std::string_view> JsonValue::stringAt(
    std::initializer_list<std::string_view> path) const {
  const std::optional<std::size_t> at = tokenAt(path);
  if (!at || tokens_[*at].kind != Kind::String) return std::nullopt;
  // The view points into texts_, so it lasts only while this value is unchanged.
  return textOf(tokens_[*at]);
}

std::optional<std::int64_t> JsonValue::integerAt(
    std::initializer_list<std::string_view> path) const {
  const std::optional<std::size_t> at = tokenAt(path);
  if (!at || tokens_[*at].kind != Kind::Integer) return std::nullopt;
  return tokens_[*at].integer;
}

void writeValue(JsonWriter& writer, const JsonValue& value) {
  if (value.tokens_.empty()) return writer.null();
  value.writeFrom(writer, 0);
}

}  // namespace support::json
