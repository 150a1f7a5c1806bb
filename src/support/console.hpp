#pragma once
// Where everything the tool prints goes: standard output for progress and
// summaries, standard error for errors and the usage text. Each text is
// flushed at once, so that a progress line shows while the run goes on and
// the two streams interleave in the order written.

#include <string_view>

namespace support {

void printOut(std::string_view text);
// Whether standard output is a terminal, where a progress line may be
// rewritten in place and text marked up with escape sequences; a log keeps
// the lines it was given.
bool outIsTerminal();
// Where both streams go to one file (a terminal, or one log), an unfinished
// progress line is ended first, so that the text starts a line of its own.
void printErr(std::string_view text);

// A line on standard error while a progress line may stand unfinished on
// standard output: that line is ended first, so that neither breaks the
// other on a terminal that shows both.
void printWarning(std::string_view text);

}  // namespace support
