#include "mirror/restore/texts.hpp"

#include <algorithm>

#include "mirror/restore/mentions.hpp"
#include "mirror/restore/quick_action_lines.hpp"

namespace mirror {
namespace {

constexpr std::size_t kNoSlash = std::string_view::npos;

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlphanumeric(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// A byte of a command's name as GitLab may read it: ASCII letters in any
// case, and any byte of a longer character, since a case-blind match takes
// "ſ" (long s) for "s".
bool isCommandNameByte(char c) {
  return isAsciiAlphanumeric(c) || c == '_' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The "/" of `line` that begins a command ("/close", "/assign @ann", not a
// path such as "/uploads/..."), kNoSlash where there is none. Leading blanks
// are allowed where GitLab needs none, and "\r", which it removes first,
// is passed over.
std::size_t commandSlash(std::string_view line) {
  const std::size_t slash = line.find_first_not_of(" \t\r");
  if (slash == kNoSlash || line[slash] != '/') return kNoSlash;
  std::size_t at = slash + 1;
  bool named = false;
  for (; at < line.size() && (line[at] == '\r' || isCommandNameByte(line[at])); ++at) {
    named = named || line[at] != '\r';
  }
  return named && (at == line.size() || isBlank(line[at])) ? slash : kNoSlash;
}

}  // namespace

std::string authorLine(const gitlab::UserRef& author, const support::Timestamp& at) {
  support::Timestamp utc = at;
  utc.offsetSeconds = 0;
  std::string when = support::formatTimestampSeconds(utc).substr(0, 16);
  when[10] = ' ';
  return std::string(kAuthorLineStart) + author.name + " (" + author.username + ") on " + when +
         " UTC*";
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
        slash != kNoSlash && reading != QuickActionLine::kBlock) {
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

std::string withUploadsMoved(std::string text,
                             const std::vector<std::pair<std::string, std::string>>& moves) {
  for (const auto& [from, to] : moves) {
    if (from.empty()) continue;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::string restoredText(const gitlab::UserRef& author, const support::Timestamp& at,
                         std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& moves) {
  return inert(authorLine(author, at) + "\n\n" + withUploadsMoved(std::string(text), moves));
}

}  // namespace mirror
