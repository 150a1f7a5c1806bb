#pragma once
// The view's page of one item (html/issues/<IID>.html,
// html/merge_requests/<IID>.html), made from the mirror's files: the item
// file and, where they exist, its companions' files. The description and
// the notes are rendered from Markdown (markdown.hpp); every other text the
// server sent is escaped; threads and events make one timeline, ordered by
// time, each thread on a diff naming the file and the line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mirror/store/vocabulary.hpp"
#include "mirror/view/view_kind.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// The files a page is made from: the item file, and which companions have
// a file for the item (those without are not looked for).
struct PageSources {
  std::string itemFile;
  bool comments = false;
  bool events = false;
  bool attachments = false;
  bool links = false;
  bool approvals = false;
  // Since when the server no longer lists the item, where it does not.
  std::optional<support::Timestamp> missingSince;
};

// What every page of a view shares: which issues and merge requests have a
// page, so that "#123", "!123" and a linked issue of the project link to it,
// and the vocabulary, for milestones' dates and, where the mirror has
// labels, their colours; whether each note has an anchor, for the view's
// full-text search.
struct PageContext {
  std::function<bool(std::int64_t)> hasIssuePage;
  std::function<bool(std::int64_t)> hasMergeRequestPage;
  const Vocabulary& vocabulary;
  bool noteAnchors = false;
};

// The page of item `iid` of `view`'s kind in the mirror in `dest`. A file
// that cannot be read or decoded fails with "reading %s: %w".
support::Result<std::string> renderItemPage(const std::string& dest, const ViewKind& view,
                                            std::int64_t iid, const PageSources& sources,
                                            const PageContext& context);
// The page of `item`, which has no companion's file, as its item file
// holds it.
std::string renderItemPage(const ViewKind& view, ShownItem item, const PageSources& sources,
                           const PageContext& context);

}  // namespace mirror
