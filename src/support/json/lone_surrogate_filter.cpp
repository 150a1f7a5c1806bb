#include "support/json/lone_surrogate_filter.hpp"

#include <algorithm>

namespace support::json {
namespace {

constexpr std::size_t kEscapeLength = 6;  // \uXXXX

// The code unit of a \uXXXX escape at `pos`, or -1 when there is none.
int escapedUnit(std::string_view text, std::size_t pos) {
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

// Where the filter leaves a text: how much of its end waits for more input,
// and whether anything changed before that.
struct Scan {
  std::size_t held = 0;
  bool changed = false;
};

// Filters `text`. Nothing is appended to `out` unless something changes;
// then `out` receives the whole filtered text but for the held-back end.
Scan filterText(std::string_view text, bool final, std::string& out) {
  Scan scan;
  std::size_t copied = 0;  // how much of `text` is already in `out`
  std::size_t pos = 0;
  for (std::size_t slash; (slash = text.find('\\', pos)) != std::string_view::npos;) {
    pos = slash;
    // Most escapes pass unchanged and need no closer look: \n, \", or \u
    // with a first hex digit other than d (no surrogate). Only the bytes
    // looked at are skipped, so that nothing after them is missed.
    if (text.size() - slash >= 3) {
      if (text[slash + 1] != 'u') {
        pos += 2;
        continue;
      }
      const char first = text[slash + 2];
      if ((first >= '0' && first <= '9') || ((first | 0x20) >= 'a' && (first | 0x20) <= 'c') ||
          ((first | 0x20) >= 'e' && (first | 0x20) <= 'f')) {
        pos += 3;
        continue;
      }
    }
    // An escape pair or surrogate pair may still be cut off by the piece's end.
    const std::size_t needed = text.size() - slash < 2 || text[slash + 1] != 'u' ? 2
                               : isHighSurrogate(escapedUnit(text, slash))       ? 2 * kEscapeLength
                                                                                 : kEscapeLength;
    if (!final && text.size() - slash < needed) {
      scan.held = text.size() - slash;
      break;
    }
    const int unit = escapedUnit(text, slash);
    if (unit < 0) {
      pos += std::min<std::size_t>(2, text.size() - slash);  // not \uXXXX: left as it is
    } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, slash + kEscapeLength))) {
      pos += 2 * kEscapeLength;
    } else {
      pos += kEscapeLength;
      if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
        out.append(text, copied, slash - copied).append("\\ufffd");
        copied = pos;
        scan.changed = true;
      }
    }
  }
  if (scan.changed) out.append(text, copied, text.size() - scan.held - copied);
  return scan;
}

}  // namespace

std::string_view filterLoneSurrogates(std::string_view text, std::string& scratch) {
  scratch.clear();
  return filterText(text, true, scratch).changed ? std::string_view(scratch) : text;
}

std::string_view LoneSurrogateFilter::filter(std::string_view input, std::string& scratch) {
  if (pending_.empty()) return filterHoldingBack(input, scratch);
  joined_.assign(pending_).append(input);
  return filterHoldingBack(joined_, scratch);
}

std::string_view LoneSurrogateFilter::flush(std::string& scratch) {
  joined_.swap(pending_);
  pending_.clear();
  return filterLoneSurrogates(joined_, scratch);
}

std::string_view LoneSurrogateFilter::filterHoldingBack(std::string_view text,
                                                        std::string& scratch) {
  scratch.clear();
  const Scan scan = filterText(text, false, scratch);
  const std::string_view passed = text.substr(0, text.size() - scan.held);
  pending_.assign(text.substr(passed.size()));
  return scan.changed ? std::string_view(scratch) : passed;
}

}  // namespace support::json
