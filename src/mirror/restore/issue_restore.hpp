#pragma once
// One issue put back: its uploads, the issue with its number and dates, its
// comments in order, then what creation does not take (closing, locking).

#include <cstdint>
#include <set>
#include <string>

#include "mirror/restore/context.hpp"
#include "support/error.hpp"

namespace mirror {

// Restores issue `iid` from its file at `path` and its companions' files.
// `onTarget` holds the issues an earlier, interrupted run made without
// recording it: they are not made again. Each step recorded in the journal
// is passed over. Fails with "restoring issue %d: %w".
support::Status restoreIssue(RestoreContext& context, std::int64_t iid, const std::string& path,
                             const std::set<std::int64_t>& onTarget);

}  // namespace mirror
