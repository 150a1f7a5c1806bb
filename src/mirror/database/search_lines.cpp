#include <string_view>

#include "mirror/database/messages.hpp"
#include "mirror/database/search.hpp"
#include "support/utf8.hpp"

namespace mirror::database {
namespace {

// Whether the character of `length` bytes at `text` is one a terminal
// would act on rather than show: C0 and C1 controls, DEL, and the
// bidirectional overrides and isolates that reorder what follows.
bool isControl(std::string_view text, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 1) return byte(0) < 0x20 || byte(0) == 0x7F;
  if (length == 2) return byte(0) == 0xC2 && byte(1) < 0xA0;
  if (length == 3 && byte(0) == 0xE2 && byte(1) == 0x80) return byte(2) >= 0xAA && byte(2) <= 0xAE;
  if (length == 3 && byte(0) == 0xE2 && byte(1) == 0x81) return byte(2) >= 0xA6 && byte(2) <= 0xA9;
  return false;
}

// `text` on one line with only characters to show: each run of spaces and
// controls one space, invalid UTF-8 as U+FFFD, the snippet's marks as
// `on` and `off`.
std::string shown(std::string_view text, std::string_view on, std::string_view off) {
  std::string out;
  bool space = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = support::utf8SequenceLength(text, at);
    const char c = text[at];
    if (c == kSnippetMarkOn || c == kSnippetMarkOff) {
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(c == kSnippetMarkOn ? on : off);
    } else if (length == 0) {
      out.append(space && !out.empty() ? " \uFFFD" : "\uFFFD");
      space = false;
    } else if (c == ' ' || isControl(text.substr(at), length)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(text.substr(at, length));
    }
    at += length == 0 ? 1 : length;
  }
  return out;
}

std::string_view dayOf(std::string_view timestamp) {
  return timestamp.substr(0, 10);
}

}  // namespace

std::string hitLines(const SearchHit& hit, bool terminal) {
  std::string lines(hit.mergeRequest ? "!" : "#");
  lines.append(std::to_string(hit.iid)).append("  ").append(shown(hit.state, "", ""));
  lines.append("  ").append(dayOf(hit.updatedAt)).append("  ");
  lines.append(shown(hit.title, "", "")).append("\n");
  if (hit.snippet.empty()) return lines;
  const std::string_view on = terminal ? messages::kBoldOn : messages::kMarkOn;
  const std::string_view off = terminal ? messages::kBoldOff : messages::kMarkOff;
  lines.append("    ").append(shown(hit.snippet, on, off));
  if (hit.commentAuthor) {
    lines.append(
        messages::commentBy(shown(*hit.commentAuthor, "", ""), dayOf(hit.commentCreatedAt)));
  }
  return lines.append("\n");
}

}  // namespace mirror::database
