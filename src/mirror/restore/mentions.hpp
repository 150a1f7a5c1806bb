#pragma once
// Where GitLab notifies whom a text mentions. Its Markdown renders the text
// first, and only "@name" in plain text mentions: not in code (fenced
// blocks, code spans), not in links (an address it links by itself, a
// link's target, an autolink "<scheme:...>", an e-mail address), not in an
// HTML tag's attributes, and never behind a letter, digit or "_"
// ("ann@example.com"). Where a line by line reading cannot tell, the
// "@" counts as a mention: a needless zero-width space is harmless.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirror {

// The fenced code blocks of a text, read line by line: up to three spaces,
// three or more "`" (with no "`" after them) or "~", and up to a line of
// the same, at least as many, or the end of the text. Not inside an HTML
// block, where fences are not code.
class FencedCode {
 public:
  // Whether `line`, the text's next line, belongs to a block (its fences
  // too).
  bool holds(std::string_view line);

 private:
  char mark_ = 0;  // the fence's character while inside a block
  std::size_t length_ = 0;
  bool html_ = false;  // inside an HTML block, which a blank line ends
};

// `line`, outside fenced code, appended to `out` with `zeroWidthSpace`
// after each "@" that begins a mention.
void appendInertMentions(std::string& out, std::string_view line, std::string_view zeroWidthSpace);

}  // namespace mirror
