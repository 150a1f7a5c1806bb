#pragma once
// Writes indented JSON text: two spaces per level, one member or element per
// line, ": " after keys, [] and {} for empty containers, no final newline.
// Strings are escaped so that the text is safe inside HTML (<, >, & and the
// line and paragraph separators) and always valid UTF-8 (an invalid byte is
// written as \ufffd). Everything goes into one caller-owned growing buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/timestamp.hpp"

namespace support {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // A member name inside an object; the next call writes its value.
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void boolean(bool value);
  void timestamp(const Timestamp& value);
  // A number as the valid JSON number text `text`, unchanged.
  void number(std::string_view text);
  void null();

 private:
  void beginValue();
  void open(char bracket);
  void close(char bracket);
  void newline();

  std::string& out_;
  std::vector<bool> containerHasMembers_;
  bool afterKey_ = false;
};

// Appends `text` as a quoted, escaped JSON string.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace support
