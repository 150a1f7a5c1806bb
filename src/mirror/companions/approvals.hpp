#pragma once
// Always with -merge-requests: approvals/<iid>.json under merge_requests/,
// the answer of `GET .../merge_requests/<iid>/approvals` whole (who
// approved, and when). An instance without approvals (404 or 403 for every
// merge request) records null, and a run says so once.

#include "mirror/companions/companion.hpp"
#include "mirror/store/layout.hpp"

namespace mirror {

Companion approvalsCompanion();

}  // namespace mirror
