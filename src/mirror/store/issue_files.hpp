#pragma once
// Storing the fetched items of a kind (issues, merge requests) in their
// files (where they live: layout.hpp and kind.hpp).

#include <cstddef>
#include <string>
#include <vector>

#include "mirror/store/issue_index.hpp"
#include "mirror/store/item_spool.hpp"
#include "mirror/store/layout.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/directory.hpp"
#include "support/error.hpp"

namespace mirror {

// A kind's directories (kind.hpp), in its order, held open while its items
// are stored.
using ItemDirectories = std::vector<support::Directory>;

struct StoreCounts {
  std::size_t added = 0;    // not in the index before this issue was stored
  std::size_t updated = 0;  // already in the index
  std::size_t moved = 0;    // copies taken from the other directory
};

// Stores each issue of `spool` in the order fetched: its copy in another
// directory is moved into its own first, then its staged file is renamed
// over it and its state recorded in `index`, so that a kill at any instant
// leaves every issue in exactly one directory, whole. Costs one rename per
// issue and the listing of both directories.
// Stops at the first failure ("removing moved issue %d: %w", "writing issue
// %d: %w"; a merge request named as such). Each file written or moved is
// recorded in `changes`, as it is done.
support::Result<StoreCounts> storeIssues(ItemSpool& spool, const ItemDirectories& directories,
                                         IssueIndex& index, RunChanges& changes);

}  // namespace mirror
