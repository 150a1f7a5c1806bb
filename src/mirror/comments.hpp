#pragma once
// The comments files, comments/<iid>.json: each issue's discussions as the
// server lists them, kept current with the issues (with -comments).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "mirror/companion_window.hpp"
#include "mirror/issue_index.hpp"
#include "mirror/issue_spool.hpp"
#include "mirror/summary_index.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// Dest/comments.
std::string commentsDirectory(const std::string& dest);

// Whose comments this run fetches, ascending: every issue fetched in this
// run; every issue of the index that has an issue file but no comments
// file yet (a first run with -comments, or after a failed one); and every
// stored issue updated at most two minutes before the comments' own
// `window` starts, because the server does not move an issue's updated_at
// for a comment made within a minute of its last update (every stored issue
// when there is no window yet). The window's gone issues are left out of the
// last two.
std::vector<std::int64_t> issuesNeedingComments(const IssueSpool& fetched, const IssueIndex& index,
                                                const std::vector<SummaryRecord>& summaries,
                                                const std::optional<CompanionWindow>& window,
                                                const std::string& commentsDir);

// Removes the comments files whose issue has no file in open/ or closed/,
// and what a killed writer left in the comments directory.
support::Status removeOrphanComments(const std::string& dest);

struct CommentCounts {
  std::size_t issues = 0;          // issues whose comments were written
  std::size_t notes = 0;           // notes in them
  std::vector<std::int64_t> gone;  // issues the server answered 404 for, ascending
};

// Fetches the discussions of each of `iids` and writes its comments file
// whole, up to four issues at a time over connections of their own, each
// file as soon as its issue is complete. Prints "\rFetched comments of %d
// of %d issues..." as issues complete and a line break at the end. An issue
// the server answers 404 for (deleted, or no longer visible to the token)
// is warned of and counted as gone, and nothing is written for it. Any other
// first failure stops the others' requests and is returned as "fetching
// comments of issue %d: %w" (or "writing comments of issue %d: %w"); the
// files already written stay.
support::Result<CommentCounts> mirrorComments(const gitlab::GitLabClient& client,
                                              const std::vector<std::int64_t>& iids,
                                              const std::string& commentsDir);

}  // namespace mirror
