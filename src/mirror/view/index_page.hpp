#pragma once
// The view's index page (html/index.html) and its data (html/index.js),
// made from index.json as it streams by, in constant memory: every issue,
// newest first, for the page's filter, and the newest thousand as rows for
// a browser without script.

#include <string>

#include "support/error.hpp"

namespace mirror {

// Writes both files of the view of `dest` atomically from its index.json.
// Fails with "reading %s: %w" or the write's error.
support::Status writeIndexPage(const std::string& dest);

}  // namespace mirror
