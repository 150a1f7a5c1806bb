#pragma once
// What the body of an error answer says, in one short line for a warning:
// servers and the proxies before them answer with JSON, plain text or whole
// HTML pages.

#include <cstddef>
#include <string>
#include <string_view>

namespace gitlab {

// For a body that begins (after white space) with "<", markup: the text of
// its <title>, else its first text outside tags; for any other body, its
// first line. White space runs become one space; the result is cut to at
// most `maxBytes`, never inside a UTF-8 sequence.
std::string bodySummary(std::string_view body, std::size_t maxBytes);

}  // namespace gitlab
