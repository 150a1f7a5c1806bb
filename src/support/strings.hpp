#pragma once
// Small text helpers over ASCII: the protocols and file formats this tool
// speaks fold case and trim white space by ASCII rules only, whatever the
// process locale says.

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// `size` bytes from `bytes` as lower-case hex, two digits a byte (a digest's
// usual form).
inline std::string lowerHexOf(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  hex.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(kLowerHexDigits[bytes[i] >> 4U]);
    hex.push_back(kLowerHexDigits[bytes[i] & 0xfU]);
  }
  return hex;
}

inline char toLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiAlphanumeric(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// Space, tab, vertical tab, form feed and carriage return: the white space
// inside a line.
inline bool isLineBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// `text` with ASCII letters in lower case.
std::string lowerAscii(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared in lower case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` with each "%XX" (two hex digits) decoded to its byte; a "%" not
// followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// `text` without leading and trailing space, tab, line feed, vertical tab,
// form feed and carriage return.
std::string_view trimSpace(std::string_view text);

// Where either of two bytes comes next in a text, asked from ever later
// places: each byte is found by memchr, many bytes at a time, and looked
// for again only once it is passed, so that the text is read about once
// for each, where a loop over its bytes looked at every one in turn.
class EitherByte {
 public:
  EitherByte(std::string_view text, char first, char second)
      : text_(text),
        first_(first),
        second_(second),
        firstAt_(find(first, 0)),
        secondAt_(find(second, 0)) {}

  // The first place at or after `at` that holds either byte, or the text's
  // size; `at` never less than it was the time before.
  std::size_t from(std::size_t at) {
    if (firstAt_ < at) firstAt_ = find(first_, at);
    if (secondAt_ < at) secondAt_ = find(second_, at);
    return firstAt_ < secondAt_ ? firstAt_ : secondAt_;
  }

 private:
  std::size_t find(char byte, std::size_t at) const {
    const std::size_t found = text_.find(byte, at);
    return found == std::string_view::npos ? text_.size() : found;
  }

  std::string_view text_;
  char first_;
  char second_;
  std::size_t firstAt_;
  std::size_t secondAt_;
};

}  // namespace support
