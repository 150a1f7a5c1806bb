/*
 * Text helpers that work byte by byte and use no locale; trimSpace returns a view into its
 * argument, which must outlive it, while lowerAscii and percentDecode build new strings.
 */
#include "support/strings.hpp"

#include <algorithm>

namespace support {

std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = toLowerAscii(c);
  return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Given both ends, std::equal also compares lengths, so "ab" and "abc" differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

std::string percentDecode(std::string_view text) {
  // Holds for hex digits only; | 0x20 folds case, so 'B' becomes 'b' and gives 11.
  const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
        isHexDigit(text[i + 2])) {
      decoded.push_back(static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2])));
      // Decoded bytes are not looked at again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

}  // namespace support
