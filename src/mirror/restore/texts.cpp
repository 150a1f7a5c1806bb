#include "mirror/restore/texts.hpp"

#include <algorithm>

#include "mirror/restore/markdown_text.hpp"
#include "mirror/restore/mentions.hpp"
#include "mirror/restore/quick_action_lines.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// A byte of a command's name as GitLab may read it: ASCII letters in any
// case, and any byte of a longer character, since a case-blind match takes
// "ſ" (long s) for "s".
bool isCommandNameByte(char c) {
  return support::isAsciiAlphanumeric(c) || c == '_' || c == '-' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The "/" of `line` that begins a command ("/close", "/assign @ann", not a
// path such as "/uploads/..."), kNotFound where there is none. Leading blanks
// are allowed where GitLab needs none, and "\r", which it removes first,
// is passed over.
std::size_t commandSlash(std::string_view line) {
  const std::size_t slash = line.find_first_not_of(" \t\r");
  if (slash == kNotFound || line[slash] != '/') return kNotFound;
  std::size_t at = slash + 1;
  bool named = false;
  for (; at < line.size() && (line[at] == '\r' || isCommandNameByte(line[at])); ++at) {
    named = named || line[at] != '\r';
  }
  return named && (at == line.size() || support::isLineBlank(line[at])) ? slash : kNotFound;
}

bool isAddressBoundary(char c) {
  return support::isLineBlank(c) || c == '\n' ||
         std::string_view("()[]<>\"'=`").find(c) != kNotFound;
}

// Whether an upload's file name goes on at `at` ("shot.png.orig"), where
// sentence punctuation would not ("shot.png.").
bool nameGoesOn(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const char c = text[at];
  if (support::isAsciiAlphanumeric(c) || c == '_' || c == '-' || c == '%' || c == '+') return true;
  return c == '.' && at + 1 < text.size() && support::isAsciiAlphanumeric(text[at + 1]);
}

// Where the address holding an upload's path at `path` begins: back to the
// instance's scheme or the "/" of the project's path or number, whatever
// they are; the path itself where what stands before it is no address.
std::size_t addressStart(std::string_view text, std::size_t path) {
  std::size_t start = path;
  while (start > 0 && !isAddressBoundary(text[start - 1])) --start;
  const std::string_view before = text.substr(start, path - start);
  const std::size_t scheme = before.find("://");
  const bool schemed =
      scheme != kNotFound && scheme > 0 && support::isAsciiLetter(before[0]) &&
      std::all_of(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
        return support::isAsciiAlphanumeric(c) || c == '+' || c == '.' || c == '-';
      });
  return before.empty() || before.front() == '/' || schemed ? start : path;
}

}  // namespace

std::string authorLine(const gitlab::UserRef& author, const support::Timestamp& at) {
  support::Timestamp utc = at;
  utc.offsetSeconds = 0;
  std::string when = support::formatTimestampSeconds(utc).substr(0, 16);
  when[10] = ' ';
  return std::string(kAuthorLineStart) + literalMarkdown(author.name) + " (" + author.username +
         ") on " + when + " UTC*";
}

std::string inert(std::string_view text) {
  const std::vector<QuickActionLine> commands = readQuickActionLines(text);
  FencedCode fenced;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t start = 0;
  for (const QuickActionLine reading : commands) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    const bool code = fenced.holds(line);
    if (const std::size_t slash = commandSlash(line);
        slash != kNotFound && reading != QuickActionLine::kBlock) {
      out.append(line.substr(0, slash + 1)).append(kZeroWidthSpace);
      line.remove_prefix(slash + 1);
    }
    if (code) {
      out.append(line);
    } else {
      appendInertMentions(out, line, kZeroWidthSpace);
    }
    if (end < text.size()) out.push_back('\n');
    start = end + 1;
  }
  return out;
}

std::string withUploadsMoved(std::string_view text,
                             const std::vector<std::pair<std::string, std::string>>& moves) {
  struct Span {
    std::size_t start;
    std::size_t end;
    const std::string* to;
  };
  std::vector<Span> spans;
  for (const auto& [path, to] : moves) {
    if (path.empty()) continue;
    for (std::size_t at = text.find(path); at != kNotFound; at = text.find(path, at + 1)) {
      const std::size_t end = at + path.size();
      if (!nameGoesOn(text, end)) spans.push_back({addressStart(text, at), end, &to});
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::string out;
  std::size_t copied = 0;
  for (const Span& span : spans) {
    if (span.start < copied) continue;
    out.append(text, copied, span.start - copied).append(*span.to);
    copied = span.end;
  }
  return out.append(text, copied);
}

std::string restoredText(const gitlab::UserRef& author, const support::Timestamp& at,
                         std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& moves) {
  return inert(authorLine(author, at) + "\n\n" + withUploadsMoved(text, moves));
}

}  // namespace mirror
