#pragma once
// The companion step: for each companion enabled, after a kind's items are
// stored, the files of the items that need them.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "mirror/companions/companion.hpp"
#include "mirror/store/companion_window.hpp"
#include "mirror/store/run_changes.hpp"
#include "mirror/store/unchanged_files.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// What the selection rule needs of the run's issues.
struct StoredIssue {
  std::int64_t iid = 0;
  support::Timestamp updatedAt;
  bool indexed = false;  // in the issue index (not a file placed by hand)
};
struct RunIssues {
  std::vector<std::int64_t> fetched;  // fetched in this run, ascending, once each
  std::vector<StoredIssue> stored;    // every issue file after storing
};

// Whose files a companion fetches, ascending: every issue fetched in this
// run; every indexed issue that has an issue file but no file of this
// companion yet (a first run with its option, or after a failed one); and
// every stored issue updated at most two minutes before the companion's own
// `window` starts, because the server does not move an issue's updated_at
// for a comment made within a minute of its last update (every stored issue
// when there is no window yet). The window's gone issues are left out of
// the last two.
std::vector<std::int64_t> selectIssues(const RunIssues& issues,
                                       const std::optional<CompanionWindow>& window,
                                       const std::set<std::int64_t>& withFile);

// What one companion did in a run, and the window it moves to once its
// files are on the disk.
struct CompanionOutcome {
  const Companion* companion = nullptr;  // one of those given, which outlive it
  const Kind* kind = nullptr;            // of the items
  std::size_t issues = 0;                // issues whose file was written
  CompanionTally tally;                  // of their files
  CompanionWindow window;
  // Issues whose file the window needed, and those of them a stopped run
  // had completed already (completed_items.hpp), not fetched again.
  std::size_t needed = 0;
  std::size_t resumed = 0;
  // The user asked the run to stop before every file was fetched: the
  // window is not to be saved.
  bool stopped = false;
};

// Whether any of `outcomes` was stopped.
bool anyStopped(const std::vector<CompanionOutcome>& outcomes);

// For each of `companions` of the items of `kind` (its directory under the
// kind's root): sweeps its files whose item file is gone and
// selects the issues that need it, as if it had no window where the window
// records files of another form than the companion's. Then fetches and writes the files of all
// of them whole, up to four issues at a time over connections of their own,
// each issue's files one after another in the order of `companions`, each
// as soon as it is complete. Prints "\rFetched %s of %d of %d issues..."
// (the companions' names together) at most ten times a second and once at
// the end, then a line break. An issue whose content is gone from the
// server is warned of, written nothing for and remembered as gone. The
// first failure (its message the companion's, or "writing %s of issue %d:
// %w") stops the requests and ends the step; the files already written
// stay. Each file written is added to the companion's record of the
// window's completed items, and an issue that record names is not fetched
// again while it still holds (isStillComplete). A stop asked by a signal
// ends the requests as a failure does, but the outcomes come back, each
// marked stopped. Each file written or swept is recorded in `changes`; with
// Rewrite::WhenChanged a file that already holds what was fetched is left
// as it is.
support::Result<std::vector<CompanionOutcome>> runCompanions(
    const gitlab::GitLabClient& client, const std::string& dest, const Kind& kind,
    const std::vector<Companion>& companions, const RunIssues& issues, support::Timestamp start,
    RunChanges& changes, Rewrite rewrite);

// Saves each outcome's window, and drops the record of the items it
// completed; call once its files are on the disk.
support::Status saveWindows(const std::string& dest, const std::vector<CompanionOutcome>& outcomes);

}  // namespace mirror
