#pragma once
// How GitLab's quick-action extractor reads a text, line by line. It does
// not follow Markdown: one regular expression, tried at each line start
// in this order, takes (1) a block from a line beginning "```" to the next
// line that is exactly "```", (2) "inline code", from the line start to the
// text's last backtick that ends a line, when a backtick lies between, (3)
// an HTML block from a line "<tag>" to a line "</tag>", (4) a quote from a
// line beginning ">>>" to a line that is exactly ">>>", and (5) a line
// "/name" or "/name argument", which runs. Whatever (1) to (4) take is
// skipped; every other line that begins with a command's name runs. It
// removes every "\r" first; "~~~" fences, indentation and unclosed blocks
// mean nothing to it.

#include <string_view>
#include <vector>

namespace mirror {

// Versions before (2) read differently: where (2) swallows the line that
// opens a quote, the quote they see is not the one the current version
// sees.
enum class QuickActionLine {
  kRead,          // a "/name" here runs (in the current version)
  kSkippedByOne,  // skipped by the current version, not by older ones
  kBlock,         // skipped by both
};

// One reading per line of `text` (the lines between "\n"s, as many as
// there are "\n"s plus one).
std::vector<QuickActionLine> readQuickActionLines(std::string_view text);

}  // namespace mirror
