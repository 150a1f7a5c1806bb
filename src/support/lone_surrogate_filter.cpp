/*
 * Scans JSON text for backslashes, copies the runs between them, and replaces each escape of an
 * unpaired surrogate. filter() keeps an unfinished tail in pending_ and puts it before the next
 * piece; flush() must follow the last piece, or that tail is lost.
 */
#include "support/lone_surrogate_filter.hpp"

#include <algorithm>

namespace support::json {
namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

// The code unit of a \uXXXX escape at `pos`, or -1 when there is none.
int escapedUnit(std::string_view text, std::size_t pos) {
  // The length test comes first, so a position at or near the end gives -1 without reading past
  // the text.
  if (pos + kEscapeLength > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = pos + 2; i < pos + kEscapeLength; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void LoneSurrogateFilter::filter(std::string_view input, std::string& out) {
  if (pending_.empty()) {
    const std::size_t held = filterText(input, false, out);
    pending_.assign(input.substr(input.size() - held));
    return;
  }
  std::string text = std::move(pending_);
  text.append(input);
  const std::size_t held = filterText(text, false, out);
  pending_.assign(std::string_view(text).substr(text.size() - held));
}

void LoneSurrogateFilter::flush(std::string& out) {
  const std::string text = std::move(pending_);
  pending_.clear();
  filterText(text, true, out);
}

std::size_t LoneSurrogateFilter::filterText(std::string_view text, bool final, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t slash = text.find('\\', pos);
    if (slash == std::string_view::npos) break;
    out.append(text, pos, slash - pos);
    pos = slash;
    // An escape pair or surrogate pair may still be cut off by the piece's end.
    const std::size_t needed = text.size() - slash < 2 || text[slash + 1] != 'u' ? 2
                               : isHighSurrogate(escapedUnit(text, slash))       ? 2 * kEscapeLength
                                                                                 : kEscapeLength;
    if (!final && text.size() - slash < needed) return text.size() - slash;
    const int unit = escapedUnit(text, slash);
    if (unit < 0) {
      // Not \uXXXX: copy the backslash and the escaped character untouched.
      const std::size_t length = std::min<std::size_t>(2, text.size() - slash);
      out.append(text, slash, length);
      pos += length;
    } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, slash + kEscapeLength))) {
      out.append(text, slash, 2 * kEscapeLength);
      pos += 2 * kEscapeLength;
    } else {
      out.append(isHighSurrogate(unit) || isLowSurrogate(unit) ? std::string_view("\\ufffd")
                                                               : text.substr(slash, kEscapeLength));
      pos += kEscapeLength;
    }
  }
  out.append(text, pos, text.size() - pos);
  return 0;
}

}  // namespace support::json
