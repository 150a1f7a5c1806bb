#include "mirror/restore/markdown_text.hpp"

namespace mirror {
namespace {

// Those that begin emphasis, code, links, images, HTML, entities, inline
// diffs, tables, math, emoji and GitLab's references; the rest of ASCII's
// punctuation means nothing inside a line and stays as it is, readable in
// the raw text.
constexpr std::string_view kMarkup = "\\`*_{}[]<>#!$%&@~:|^";

}  // namespace

std::string literalMarkdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out.push_back(' ');
      continue;
    }
    if (kMarkup.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace mirror
