/*
 * Reduces an error answer's body to a short text. bodySummary picks the source by the first
 * character that is not white space: for markup the title, then the first visible text, and
 * otherwise the first line. Whichever is chosen passes through cutUtf8 last.
 */
#include "gitlab/error_body.hpp"

#include "support/strings.hpp"

namespace gitlab {
namespace {

std::string collapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : support::trimSpace(text)) {
    const bool isSpace = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (isSpace && !space) out.push_back(' ');
    if (!isSpace) out.push_back(c);
    space = isSpace;
  }
  return out;
}

// The text between <title ...> and </title>, letter case ignored.
std::string_view titleOf(std::string_view page) {
  // Lowering ASCII letters moves no byte, so positions found in the copy hold in `page`, and the
  // result can view `page` rather than this local string.
  const std::string lower = support::lowerAscii(page);
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return {};
  const std::size_t start = lower.find('>', open);
  const std::size_t end = lower.find("</title", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return page.substr(start + 1, end - start - 1);
}

// The first run of text between tags that is not all white space.
std::string_view firstText(std::string_view page) {
  std::size_t pos = 0;
  while (pos < page.size()) {
    const std::size_t tag = page.find('<', pos);
    // Without a further tag the length runs past the end, and substr stops at the end of the page.
    const std::string_view text = page.substr(pos, tag - pos);
    if (!support::trimSpace(text).empty()) return text;
    if (tag == std::string_view::npos) break;
    const std::size_t tagEnd = page.find('>', tag);
    if (tagEnd == std::string_view::npos) break;
    pos = tagEnd + 1;
  }
  return {};
}

std::string cutUtf8(std::string text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Steps back from a continuation byte to the start of its character: "a€" has 4 bytes, and a
  // limit of 2 or 3 leaves "a".
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string bodySummary(std::string_view body, std::size_t maxBytes) {
  const std::string_view trimmed = support::trimSpace(body);
  if (!trimmed.starts_with('<')) {
    return cutUtf8(std::string(trimmed.substr(0, trimmed.find_first_of("\r\n"))), maxBytes);
  }
  std::string summary = collapseSpace(titleOf(trimmed));
  // A missing title and one of only white space both come out empty here.
  if (summary.empty()) summary = collapseSpace(firstText(trimmed));
  return cutUtf8(std::move(summary), maxBytes);
}

}  // namespace gitlab
