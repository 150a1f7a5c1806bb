#pragma once
// -sweep: a kind's stored items that a full listing did not name are
// recorded as no longer on the server (deleted.json), and any run takes
// out of that record the items it listed again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mirror/store/deleted_items.hpp"
#include "mirror/store/issue_index.hpp"
#include "mirror/store/kind.hpp"
#include "mirror/store/summary_index.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct SweepOutcome {
  DeletedItems deleted;                    // the record after this run
  std::vector<std::int64_t> newlyMissing;  // marked by this run, ascending
  // More than half of the stored items not marked yet would have been: a
  // token that lost access to them, more likely than a mass deletion.
  // Nothing was marked.
  bool refused = false;
  std::size_t named = 0;   // stored items that the listing named
  std::size_t stored = 0;  // items in the number index
};

// The record of `kind` after a run whose listing named the items of
// `listed` (each directory's sorted by number), `previous` the record before
// it. With `sweepStart` (the run's start, for a full listing) each item of
// `index` that the listing did not name and `previous` does not hold is
// marked missing since then, filed as its state in the index files it.
// Costs a search in `listed` per item of `index` and of `previous`.
SweepOutcome sweepItems(const Kind& kind, const IssueIndex& index, const WrittenSummaries& listed,
                        const DeletedItems& previous,
                        const std::optional<support::Timestamp>& sweepStart);

}  // namespace mirror
