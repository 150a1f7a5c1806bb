#pragma once
// One kind's part of a sync run (issues, merge requests): its items listed
// and kept until the last page is in, then stored in their directories, its
// number index saved and its summary index written. What the companions
// need of its items is handed on, not read back.

#include <cstddef>
#include <optional>

#include "gitlab/gitlab_client.hpp"
#include "mirror/companions/companion_step.hpp"
#include "mirror/run/config.hpp"
#include "mirror/run/item_sweep.hpp"
#include "mirror/store/issue_files.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/run_changes.hpp"
#include "mirror/view/early_pages.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// How the kind's listing starts: from the last run's window (none for a
// full sync), by offset or by keyset. A sweep (its start given) lists every
// item whatever the window, which then only says which items the
// companions take as fetched: those an incremental listing would have named.
struct KindStart {
  std::optional<support::Timestamp> updatedAfter;
  gitlab::Paging paging = gitlab::Paging::Offset;
  std::optional<support::Timestamp> sweepStart;
};

struct KindSync {
  std::size_t fetched = 0;
  StoreCounts counts;
  std::size_t total = 0;  // items in the number index
  gitlab::Paging paging = gitlab::Paging::Offset;
  RunIssues items;  // what the companions' selection needs
  SweepOutcome sweep;
};

// How the run writes a file that would hold what it holds already.
Rewrite rewriteOf(const Config& config);

// Whether the run lists `kind`'s items.
bool isListed(const Config& config, const Kind& kind);

// Prints "\rFetched %d <kind>..." after each page and a line break once the
// listing is complete. Fails with "fetching <kind>: %w", or with a step's
// own prefix. The item files written and moved are recorded in `changes`. A
// kind whose listing is not asked for (issues turned off) is not swept.
// Each item staged is handed on to `early`, where given, and once stored,
// which file each item has.
support::Result<KindSync> syncKind(const gitlab::GitLabClient& client, const Config& config,
                                   const Kind& kind, const KindStart& start, RunChanges& changes,
                                   EarlyPages* early = nullptr);

}  // namespace mirror
