#pragma once
// Where in a merge request's diff a review thread was started, as its page
// names it: the file and the lines, from the position a diff note keeps
// whole.

#include <string>

#include "gitlab/discussion.hpp"

namespace mirror {

// "<div class="diff-place"><code>src/a.cpp</code> lines 88 to 90</div>",
// from the thread's first note with a position; empty for a thread on the
// whole (every thread of an issue).
std::string diffPlaceHtml(const gitlab::Discussion& discussion);

}  // namespace mirror
