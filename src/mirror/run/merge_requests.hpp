#pragma once
// -merge-requests: the merge requests' part of a run, after the issues':
// listed from their own window (merge_requests/.window.json), stored like
// issues under merge_requests/, then their companions' files, approvals
// always.

#include <vector>

#include "gitlab/gitlab_client.hpp"
#include "mirror/companions/companion_step.hpp"
#include "mirror/run/config.hpp"
#include "mirror/run/kind_sync.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct MergeRequestPass {
  KindSync synced;
  std::vector<Companion> enabled;  // what the outcomes point to
  std::vector<CompanionOutcome> companions;
};

// A full listing where there is no window yet or the files are in the
// other form; else the merge requests updated since the window's start.
support::Result<MergeRequestPass> syncMergeRequests(const gitlab::GitLabClient& client,
                                                    const Config& config, support::Timestamp start,
                                                    RunChanges& changes);

// Moves the merge requests' window and their companions' on to `start`;
// call once their files are on the disk.
support::Status saveMergeRequestWindows(const Config& config, const MergeRequestPass& pass,
                                        support::Timestamp start);

}  // namespace mirror
