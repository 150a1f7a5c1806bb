#include "mirror/restore/texts.hpp"

#include "mirror/restore/markdown_text.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

bool isUsernameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// Whether `line` opens or closes a fenced code block.
bool isFence(std::string_view line) {
  const std::string_view trimmed = support::trimSpace(line);
  return trimmed.starts_with("```") || trimmed.starts_with("~~~");
}

// Whether `rest`, what follows a line's first "/", reads as a quick
// action's name ("close", "assign @ann"): letters and "_" up to a space or
// the end. A path ("/uploads/...") does not.
bool isCommandName(std::string_view rest) {
  std::size_t length = 0;
  while (length < rest.size() &&
         ((rest[length] >= 'a' && rest[length] <= 'z') ||
          (rest[length] >= 'A' && rest[length] <= 'Z') || rest[length] == '_')) {
    ++length;
  }
  return length > 0 && (length == rest.size() || rest[length] == ' ' || rest[length] == '\t');
}

// One line outside fenced code, made inert.
void appendInertLine(std::string& out, std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  bool inCode = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    out.push_back(c);
    if (c == '`') inCode = !inCode;
    if (inCode) continue;
    const bool startsCommand = c == '/' && i == first && isCommandName(line.substr(i + 1));
    const bool startsMention = c == '@' && i + 1 < line.size() &&
                               isUsernameCharacter(line[i + 1]) &&
                               (i == 0 || !isUsernameCharacter(line[i - 1]));
    if (startsCommand || startsMention) out.append(kZeroWidthSpace);
  }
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
  std::string out;
  out.reserve(text.size() + 16);
  bool fenced = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (isFence(line)) {
      fenced = !fenced;
      out.append(line);
    } else if (fenced) {
      out.append(line);
    } else {
      appendInertLine(out, line);
    }
    if (end == text.size()) break;
    out.push_back('\n');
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
