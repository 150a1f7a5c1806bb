#pragma once
// The UTF-8 rules shared by the JSON reader and writer: a byte that does not
// begin a well-formed sequence (overlong forms, surrogates and code points
// past U+10FFFF included) counts as one invalid byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// Length (1 to 4) of the well-formed sequence that starts text[pos], or 0 when
// the byte there is invalid.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);

// Appends `text` to `out` with each invalid byte replaced by U+FFFD.
void appendWithReplacement(std::string& out, std::string_view text);

}  // namespace support
