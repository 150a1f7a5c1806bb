#pragma once
// The view's page of one issue (html/issues/<IID>.html), made from the
// mirror's files: the issue file and, where they exist, its comments,
// events and attachments files. The description and the notes are rendered
// from Markdown (markdown.hpp); every other text the server sent is
// escaped; threads and events make one timeline, ordered by time.

#include <cstdint>
#include <functional>
#include <string>

#include "mirror/store/vocabulary.hpp"
#include "support/error.hpp"

namespace mirror {

// The files a page is made from: the issue file, and which companions have
// a file for the issue (those without are not looked for).
struct PageSources {
  std::string issueFile;
  bool comments = false;
  bool events = false;
  bool attachments = false;
  bool links = false;
};

// The page of issue `iid` of the mirror in `dest`. `hasPage` tells which
// issues the view has a page for, so that "#123" and a linked issue of the
// project link to it; `vocabulary` gives its milestone's dates and, where it
// has labels, the labels' colours. A file that cannot be read or decoded
// fails with "reading %s: %w".
support::Result<std::string> renderIssuePage(const std::string& dest, std::int64_t iid,
                                             const PageSources& sources,
                                             const std::function<bool(std::int64_t)>& hasPage,
                                             const Vocabulary& vocabulary);

}  // namespace mirror
