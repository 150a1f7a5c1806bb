#pragma once
// The tokenizer rejects a \u escape of a lone UTF-16 surrogate, but such text
// must read as U+FFFD. This filter rewrites those escapes to \ufffd before the
// tokenizer sees them, leaving every other byte as it is. Text in which
// nothing changes, nearly all of it, is passed on without a copy.

#include <string>
#include <string_view>

namespace support::json {

// The filtered form of a whole text: `text` itself when nothing in it
// changes, else `scratch`, filled with it.
std::string_view filterLoneSurrogates(std::string_view text, std::string& scratch);

// The same for input that arrives in pieces, holding back at most one
// unfinished escape at the end of a piece.
class LoneSurrogateFilter {
 public:
  // The filtered form of what `input` completes: a view of `input`, of
  // `scratch` or of this filter, valid until the next call.
  std::string_view filter(std::string_view input, std::string& scratch);
  // The filtered form of what was held back at the end of the input.
  std::string_view flush(std::string& scratch);

 private:
  std::string_view filterHoldingBack(std::string_view text, std::string& scratch);

  std::string pending_;  // the unfinished escape held back
  std::string joined_;   // the held-back escape followed by the next piece
};

}  // namespace support::json
