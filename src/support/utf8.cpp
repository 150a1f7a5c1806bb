#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace support {
namespace {

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The end of the run of ASCII bytes that starts at `pos`, eight at a time:
// most text is ASCII, and this is the hot loop of reading issue files.
std::size_t skipAscii(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (pos + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, 8);
    if ((word & kHighBits) != 0) break;
    pos += 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t available = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead < 0xE0) return available >= 2 && isContinuation(byte(1)) ? 2 : 0;
  // The second byte's range excludes overlong forms, surrogates and > U+10FFFF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (available < 2 || byte(1) < low || byte(1) > high) return 0;
  if (lead < 0xF0) return available >= 3 && isContinuation(byte(2)) ? 3 : 0;
  return available >= 4 && isContinuation(byte(2)) && isContinuation(byte(3)) ? 4 : 0;
}

void appendWithReplacement(std::string& out, std::string_view text) {
  std::size_t runStart = 0;
  std::size_t pos = 0;
  while ((pos = skipAscii(text, pos)) < text.size()) {
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length != 0) {
      pos += length;
      continue;
    }
    out.append(text, runStart, pos - runStart).append("\xEF\xBF\xBD");
    runStart = ++pos;
  }
  out.append(text, runStart, pos - runStart);
}

}  // namespace support
