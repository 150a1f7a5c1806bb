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
#include "mirror/store/issue_files.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// How the kind's listing starts: from the last run's window (none for a
// full sync), by offset or by keyset.
struct KindStart {
  std::optional<support::Timestamp> updatedAfter;
  gitlab::Paging paging = gitlab::Paging::Offset;
};

struct KindSync {
  std::size_t fetched = 0;
  StoreCounts counts;
  std::size_t total = 0;  // items in the number index
  gitlab::Paging paging = gitlab::Paging::Offset;
  RunIssues items;  // what the companions' selection needs
};

// Prints "\rFetched %d <kind>..." after each page and a line break once the
// listing is complete. Fails with "fetching <kind>: %w", or with a step's
// own prefix. The item files written and moved are recorded in `changes`.
support::Result<KindSync> syncKind(const gitlab::GitLabClient& client, const Config& config,
                                   const Kind& kind, const KindStart& start, RunChanges& changes);

}  // namespace mirror
