#pragma once
// The tokenizer rejects a \u escape of a lone UTF-16 surrogate, but such text
// must read as U+FFFD. This filter rewrites those escapes to \ufffd before the
// tokenizer sees them, leaving every other byte as it is. It works on input
// that arrives in pieces, holding back at most one unfinished escape.

#include <string>
#include <string_view>

namespace support::json {

class LoneSurrogateFilter {
 public:
  // Appends the filtered form of `input` to `out`.
  void filter(std::string_view input, std::string& out);
  // Appends what is held back at the end of the input.
  void flush(std::string& out);

 private:
  // Filters `text`; returns the length of an unfinished escape at its end
  // that must wait for more input (0 when `final`).
  std::size_t filterText(std::string_view text, bool final, std::string& out);

  std::string pending_;
};

}  // namespace support::json
