#pragma once
// The UTF-8 rules shared by the JSON reader and writer: a byte that does not
// begin a well-formed sequence (overlong forms, surrogates and code points
// past U+10FFFF included) counts as one invalid byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// Length (1 to 4) of the well-formed sequence that starts text[pos], or 0 when
// the byte there is invalid. Inline: it runs once per non-ASCII character.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const auto isContinuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  const std::size_t available = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead < 0xE0) return available >= 2 && isContinuation(1) ? 2 : 0;
  // The second byte's range excludes overlong forms, surrogates and > U+10FFFF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (available < 2 || byte(1) < low || byte(1) > high) return 0;
  if (lead < 0xF0) return available >= 3 && isContinuation(2) ? 3 : 0;
  return available >= 4 && isContinuation(2) && isContinuation(3) ? 4 : 0;
}

// Appends `text` to `out` with each invalid byte replaced by U+FFFD.
void appendWithReplacement(std::string& out, std::string_view text);

}  // namespace support
