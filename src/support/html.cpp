#include "support/html.hpp"

#include <array>
#include <cctype>

#include "support/strings.hpp"

namespace support {

namespace {

// The character references, and each byte's among them: 0, none, for a
// byte that stands for itself. One byte a byte, so that the table stays in
// a few cache lines.
constexpr std::string_view kReferences[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
constexpr std::array<unsigned char, 256> kReferenceOf = [] {
  std::array<unsigned char, 256> references{};
  references['&'] = 1;
  references['<'] = 2;
  references['>'] = 3;
  references['"'] = 4;
  references['\''] = 5;
  return references;
}();

}  // namespace

// The bytes between two references go in one append: a page's texts are
// long runs of plain bytes, which one byte at a time spent most of their
// time growing the string.
void appendHtmlEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char reference = kReferenceOf[static_cast<unsigned char>(text[at])];
    if (reference == 0) continue;
    out.append(text.substr(plain, at - plain)).append(kReferences[reference]);
    plain = at + 1;
  }
  out.append(text.substr(plain));
}

void appendURLPathEscaped(std::string& out, std::string_view path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char c : path) {
    // isalnum is undefined for negative values, which a plain char may hold, and the shifts below
    // need 0 to 255: a space, 0x20, becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4U]);
      out.push_back(kHex[byte & 0xFU]);
    }
  }
}

bool isWebURL(std::string_view url) {
  const std::string lower = lowerAscii(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace support
