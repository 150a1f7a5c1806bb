#pragma once
// The comments files, comments/<iid>.json: each issue's discussions as the
// server lists them, kept current with the issues (with -comments).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gitlab/gitlab_client.hpp"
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
// file yet (a first run with -comments, or after a failed one); and, on an
// incremental run from `windowStart`, every stored issue updated at most two
// minutes before it, because the server does not move an issue's
// updated_at for a comment made within a minute of its last update.
std::vector<std::int64_t> issuesNeedingComments(const IssueSpool& fetched, const IssueIndex& index,
                                                const std::vector<SummaryRecord>& summaries,
                                                std::optional<support::Timestamp> windowStart,
                                                const std::string& commentsDir);

// Removes the comments files whose issue has no file in open/ or closed/,
// and what a killed writer left in the comments directory.
support::Status removeOrphanComments(const std::string& dest);

struct CommentCounts {
  std::size_t issues = 0;  // issues whose comments were written
  std::size_t notes = 0;   // notes in them
};

// Fetches the discussions of each of `iids` and writes its comments file
// whole, up to four issues at a time over connections of their own, each
// file as soon as its issue is complete. Prints "\rFetched comments of %d
// of %d issues..." as issues complete and a line break at the end. The
// first failure stops the others' requests and is returned as "fetching
// comments of issue %d: %w" (or "writing comments of issue %d: %w"); the
// files already written stay.
support::Result<CommentCounts> mirrorComments(const gitlab::GitLabClient& client,
                                              const std::vector<std::int64_t>& iids,
                                              const std::string& commentsDir);

}  // namespace mirror
