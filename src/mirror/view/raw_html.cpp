#include "mirror/view/raw_html.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "support/html.hpp"
#include "support/strings.hpp"

namespace mirror {
namespace {

constexpr std::array<std::string_view, 23> kKeptTags = {
    "b",      "br",  "code",    "del", "details", "em",    "i",  "kbd", "li",    "ol", "p", "pre",
    "strong", "sub", "summary", "sup", "table",   "tbody", "td", "th",  "thead", "tr", "ul"};

bool isKept(std::string_view name) {
  return std::find(kKeptTags.begin(), kKeptTags.end(), name) != kKeptTags.end();
}

// The one kept tag that has no end.
bool isVoid(std::string_view name) {
  return name == "br";
}

bool isNameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A tag read at the start of a text: its name (lower case), whether it
// closes, whether it has an attribute named "open", and its length; a
// length of 0 where the text does not start with a whole tag.
struct Tag {
  std::string name;
  bool closing = false;
  bool open = false;
  std::size_t length = 0;
};

// The attributes of a tag from `at` to its ">", quotes respected; records
// an "open" attribute. The position after the ">", or npos.
std::size_t readAttributes(std::string_view text, std::size_t at, Tag& tag) {
  while (at < text.size()) {
    const char c = text[at];
    if (c == '>') return at + 1;
    if (c == '"' || c == '\'') {
      const std::size_t end = text.find(c, at + 1);
      if (end == std::string_view::npos) return std::string_view::npos;
      at = end + 1;
      continue;
    }
    if (isSpace(c) || c == '/') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !isSpace(text[end]) && text[end] != '=' && text[end] != '>' &&
           text[end] != '/') {
      ++end;
    }
    if (support::lowerAscii(text.substr(at, end - at)) == "open") tag.open = true;
    // An unquoted value runs to the next space or ">".
    if (end < text.size() && text[end] == '=') {
      ++end;
      while (end < text.size() && isSpace(text[end])) ++end;
      if (end < text.size() && text[end] != '"' && text[end] != '\'') {
        while (end < text.size() && !isSpace(text[end]) && text[end] != '>') ++end;
      }
    }
    at = std::max(end, at + 1);
  }
  return std::string_view::npos;
}

Tag readTag(std::string_view text) {
  Tag tag;
  std::size_t at = 1;
  if (at < text.size() && text[at] == '/') {
    tag.closing = true;
    ++at;
  }
  const std::size_t nameStart = at;
  while (at < text.size() && isNameByte(text[at])) ++at;
  if (at == nameStart ||
      (at < text.size() && !isSpace(text[at]) && text[at] != '>' && text[at] != '/')) {
    return {};
  }
  tag.name = support::lowerAscii(text.substr(nameStart, at - nameStart));
  const std::size_t end = readAttributes(text, at, tag);
  if (end == std::string_view::npos) return {};
  tag.length = end;
  return tag;
}

// The length of a character reference ("&amp;", "&#39;", "&#x27;") at the
// start of `text`, 0 where there is none.
std::size_t referenceLength(std::string_view text) {
  std::size_t at = 1;
  while (at < text.size() && at < 40 && (isNameByte(text[at]) || (at == 1 && text[at] == '#'))) {
    ++at;
  }
  return at > 1 && at < text.size() && text[at] == ';' ? at + 1 : 0;
}

}  // namespace

std::string RawHtml::clean(std::string_view html) {
  constexpr std::size_t npos = std::string_view::npos;
  std::string out;
  out.reserve(html.size());
  support::EitherByte starts(html, '<', '&');
  std::size_t at = 0;
  while (at < html.size()) {
    const std::string_view rest = html.substr(at);
    // Looked for only where a comment opens: looking at every byte made a
    // long text's cleaning quadratic.
    if (rest.starts_with("<!--")) {
      if (const std::size_t end = rest.find("-->", 4); end != npos) {
        at += end + 3;
        continue;
      }
    }
    if (rest.front() == '<') {
      const Tag tag = readTag(rest);
      if (tag.length > 0 && isKept(tag.name)) {
        appendTag(out, tag.name, tag.closing, tag.open);
        at += tag.length;
        continue;
      }
    }
    if (rest.front() == '&') {
      if (const std::size_t length = referenceLength(rest); length > 0) {
        out.append(rest.substr(0, length));
        at += length;
        continue;
      }
    }
    // Up to the next byte that may begin a tag, a comment or a reference.
    const std::size_t plain = starts.from(at + 1) - at;
    support::appendHtmlEscaped(out, rest.substr(0, plain));
    at += plain;
  }
  return out;
}

void RawHtml::appendTag(std::string& out, std::string_view name, bool closing, bool open) {
  if (!closing) {
    out.append("<").append(name).append(open && name == "details" ? " open>" : ">");
    if (!isVoid(name)) open_.emplace_back(name);
    return;
  }
  const auto match = std::find(open_.rbegin(), open_.rend(), name);
  if (match == open_.rend()) return;
  // Closing an outer tag closes the ones opened inside it.
  const auto keep = static_cast<std::size_t>(open_.rend() - match) - 1;
  while (open_.size() > keep) {
    out.append("</").append(open_.back()).append(">");
    open_.pop_back();
  }
}

std::string RawHtml::closeAll() {
  std::string out;
  while (!open_.empty()) {
    out.append("</").append(open_.back()).append(">");
    open_.pop_back();
  }
  return out;
}

}  // namespace mirror
