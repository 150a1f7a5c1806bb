#pragma once
// Text placed into HTML.

#include <string>
#include <string_view>

namespace support {

// Appends `text` escaped for an element's text or a quoted attribute's value:
// &, <, >, " and ' as character references.
void appendHtmlEscaped(std::string& out, std::string_view text);

// Appends the relative path `path` as a URL's path: every byte but
// letters, digits, "-", ".", "_", "~" and "/" percent-encoded.
void appendURLPathEscaped(std::string& out, std::string_view path);

// Whether `url` is an absolute http: or https: URL, the only kind a page
// links to from a member the server sent.
bool isWebURL(std::string_view url);

}  // namespace support
