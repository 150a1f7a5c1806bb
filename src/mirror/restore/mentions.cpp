#include "mirror/restore/mentions.hpp"

#include <vector>

#include "support/strings.hpp"

namespace mirror {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isWordCharacter(char c) {
  return support::isAsciiAlphanumeric(c) || c == '_';
}

std::string_view withoutCarriageReturn(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// How many times `c` repeats from `at`.
std::size_t runLength(std::string_view line, std::size_t at, char c) {
  std::size_t end = at;
  while (end < line.size() && line[end] == c) ++end;
  return end - at;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The end of the address Markdown links by itself at `at` ("https://...",
// "www..."), or kNone: a scheme it links, not behind a letter, or "www."
// where a word may start, then a host's first character; up to white space
// or "<".
std::size_t linkedAddressEnd(std::string_view line, std::size_t at) {
  std::size_t host = kNone;
  const std::string_view rest = line.substr(at);
  if (at == 0 || !support::isAsciiLetter(line[at - 1])) {
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
      if (startsWithIgnoringCase(rest, scheme)) host = at + scheme.size();
    }
  }
  const bool wordStart = at == 0 || support::isLineBlank(line[at - 1]) ||
                         std::string_view("*_~(").find(line[at - 1]) != kNone;
  if (host == kNone && wordStart && startsWithIgnoringCase(rest, "www.")) host = at + 4;
  if (host == kNone || host >= line.size() || !support::isAsciiAlphanumeric(line[host]))
    return kNone;
  std::size_t end = host;
  while (end < line.size() && !support::isLineBlank(line[end]) && line[end] != '<') ++end;
  return end;
}

// The targets of a line's links, "](...)" after a "[": each "(" closed by
// the ")" that balances it before any white space, found once for the
// line, so that a line of many costs no more than another.
class LinkTargets {
 public:
  explicit LinkTargets(std::string_view line) : firstBracket_(line.find('[')) {
    if (line.find("](") == kNone) return;
    closing_.assign(line.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line[at] == '(') {
        open.push_back(at);
      } else if (line[at] == ')' && !open.empty()) {
        closing_[open.back()] = at;
        open.pop_back();
      } else if (support::isLineBlank(line[at])) {
        open.clear();
      }
    }
  }

  // The end of a target at `at` ("](" in `line`), past its ")", or kNone.
  std::size_t end(std::string_view line, std::size_t at) const {
    if (closing_.empty() || firstBracket_ >= at || !line.substr(at).starts_with("](")) {
      return kNone;
    }
    const std::size_t closing = closing_[at + 1];
    return closing == kNone ? kNone : closing + 1;
  }

 private:
  std::size_t firstBracket_;
  std::vector<std::size_t> closing_;  // of each "(", kNone where none
};

// The end of the backticks at `at`: of the code span they open, past the
// run of as many that closes it on the same line; else of the run itself,
// which stays text; or of the one backtick a backslash escapes.
std::size_t backticksEnd(std::string_view line, std::size_t at) {
  if (at > 0 && line[at - 1] == '\\') return at + 1;
  const std::size_t length = runLength(line, at, '`');
  for (std::size_t next = line.find('`', at + length); next != kNone;) {
    const std::size_t closing = runLength(line, next, '`');
    if (closing == length) return next + closing;
    next = line.find('`', next + closing);
  }
  return at + length;
}

// Whether the "@" at `at` is that of an e-mail address Markdown links: a
// local part of letters, digits and ".+-_", a domain with a "." before a
// letter or digit, ending with a letter or ".".
bool inEmailAddress(std::string_view line, std::size_t at) {
  std::size_t start = at;
  bool alphanumeric = false;
  while (start > 0 && (isWordCharacter(line[start - 1]) ||
                       std::string_view(".+-").find(line[start - 1]) != kNone)) {
    --start;
    alphanumeric = alphanumeric || support::isAsciiAlphanumeric(line[start]);
  }
  if (!alphanumeric) return false;
  std::size_t end = at + 1;
  bool dotted = false;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '.' && end + 1 < line.size() && support::isAsciiAlphanumeric(line[end + 1])) {
      dotted = true;
    } else if (!support::isAsciiAlphanumeric(c) && c != '-' && c != '_') {
      break;
    }
  }
  return dotted && (support::isAsciiLetter(line[end - 1]) || line[end - 1] == '.');
}

// Whether the "@" at `at` begins a mention.
bool beginsMention(std::string_view line, std::size_t at) {
  if (at + 1 >= line.size()) return false;
  const char next = line[at + 1];
  if (!support::isAsciiAlphanumeric(next) && next != '_' && next != '.' && next != '-')
    return false;
  if (at > 0 && isWordCharacter(line[at - 1])) return false;
  return !inEmailAddress(line, at);
}

// How many characters from `at` match `accepts`.
template <typename Accepts>
std::size_t spanOf(std::string_view line, std::size_t at, Accepts accepts) {
  std::size_t end = at;
  while (end < line.size() && accepts(line[end])) ++end;
  return end - at;
}

// The end of an autolink at `at`, "<scheme:...>", past its ">", or kNone.
std::size_t autolinkEnd(std::string_view line, std::size_t at) {
  const std::size_t scheme = spanOf(line, at + 1, [](char c) {
    return support::isAsciiAlphanumeric(c) || c == '+' || c == '.' || c == '-';
  });
  if (scheme < 2 || scheme > 32 || !support::isAsciiLetter(line[at + 1]) ||
      at + 1 + scheme >= line.size() || line[at + 1 + scheme] != ':') {
    return kNone;
  }
  const std::size_t end = line.find_first_of(" \t<>", at + 2 + scheme);
  return end != kNone && line[end] == '>' ? end + 1 : kNone;
}

// The length of an attribute's value at `at`, bare or quoted; 0 where
// there is none.
std::size_t attributeValueLength(std::string_view line, std::size_t at) {
  if (at >= line.size()) return 0;
  if (line[at] == '"' || line[at] == '\'') {
    const std::size_t closing = line.find(line[at], at + 1);
    return closing == kNone ? 0 : closing + 1 - at;
  }
  return spanOf(line, at, [](char c) {
    return !support::isLineBlank(c) && std::string_view("\"'=<>`").find(c) == kNone;
  });
}

// The end of an HTML opening tag at `at` as Markdown takes it, past its
// ">", or kNone: a name, attributes (a name, perhaps "=" and a value), an
// optional "/". Its attributes' values are no text.
std::size_t htmlTagEnd(std::string_view line, std::size_t at) {
  if (at + 1 >= line.size() || !support::isAsciiLetter(line[at + 1])) return kNone;
  std::size_t end = at + 1 + spanOf(line, at + 1, [](char c) {
                      return support::isAsciiAlphanumeric(c) || c == '-';
                    });
  for (;;) {
    const std::size_t space = spanOf(line, end, support::isLineBlank);
    const std::size_t name = end + space;
    if (space == 0 || name >= line.size() ||
        !(support::isAsciiLetter(line[name]) || line[name] == '_' || line[name] == ':')) {
      end = name;
      break;
    }
    end = name + spanOf(line, name, [](char c) {
            return isWordCharacter(c) || c == '.' || c == ':' || c == '-';
          });
    const std::size_t equals = end + spanOf(line, end, support::isLineBlank);
    if (equals >= line.size() || line[equals] != '=') continue;
    end = equals + 1 + spanOf(line, equals + 1, support::isLineBlank);
    const std::size_t value = attributeValueLength(line, end);
    if (value == 0) return kNone;
    end += value;
  }
  if (end < line.size() && line[end] == '/') ++end;
  return end < line.size() && line[end] == '>' ? end + 1 : kNone;
}

// The end of what Markdown leaves alone at `at` (code, a link's target, an
// address, a tag), or kNone.
std::size_t untouchedEnd(std::string_view line, std::size_t at, const LinkTargets& targets) {
  if (line[at] == '`') return backticksEnd(line, at);
  if (line[at] == ']') return targets.end(line, at);
  if (line[at] == '<') {
    const std::size_t end = autolinkEnd(line, at);
    return end != kNone ? end : htmlTagEnd(line, at);
  }
  return linkedAddressEnd(line, at);
}

}  // namespace

bool FencedCode::holds(std::string_view line) {
  line = withoutCarriageReturn(line);
  const std::size_t indent = line.find_first_not_of(' ');
  const bool opensHere = indent <= 3;  // and so not kNone
  if (mark_ != 0) {
    if (opensHere && runLength(line, indent, mark_) >= length_ &&
        line.find_first_not_of(" \t", indent + runLength(line, indent, mark_)) == kNone) {
      mark_ = 0;
    }
    return true;
  }
  if (indent == kNone || line.find_first_not_of(" \t") == kNone) {
    html_ = false;
    return false;
  }
  if (html_ || !opensHere) return false;
  const char c = line[indent];
  if (c == '<' && indent + 1 < line.size() &&
      (support::isAsciiLetter(line[indent + 1]) ||
       std::string_view("/!?").find(line[indent + 1]) != kNone)) {
    html_ = true;
    return false;
  }
  const std::size_t length = c == '`' || c == '~' ? runLength(line, indent, c) : 0;
  if (length < 3 || (c == '`' && line.find('`', indent + length) != kNone)) return false;
  mark_ = c;
  length_ = length;
  return true;
}

void appendInertMentions(std::string& out, std::string_view line, std::string_view zeroWidthSpace) {
  const LinkTargets targets(line);
  for (std::size_t at = 0; at < line.size();) {
    if (const std::size_t end = untouchedEnd(line, at, targets); end != kNone) {
      out.append(line.substr(at, end - at));
      at = end;
      continue;
    }
    out.push_back(line[at]);
    if (line[at] == '@' && beginsMention(line, at)) out.append(zeroWidthSpace);
    ++at;
  }
}

}  // namespace mirror
