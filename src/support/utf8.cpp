#include "support/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include <simdjson.h>

namespace support {
namespace {

// The end of the run of ASCII bytes that starts at `pos`, eight at a time:
// most text is ASCII, and this is the hot loop of reading issue files.
std::size_t skipAscii(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  static_assert(std::endian::native == std::endian::little);
  while (pos + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, 8);
    if (const std::uint64_t high = word & kHighBits; high != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
    pos += 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

void appendWithReplacement(std::string& out, std::string_view text) {
  // Nearly every text is valid, and checking it whole with vector
  // instructions is several times quicker than walking it.
  if (simdjson::validate_utf8(text.data(), text.size())) {
    out.append(text);
    return;
  }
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
