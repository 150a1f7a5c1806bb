#pragma once
// What an incremental group run asks the group instead of every project:
// which projects have an item updated since their last run. A project the
// answer does not name keeps its files, and its windows move on as if it
// had been synced; the answer is only a signal, each project it names is
// synced with its own listing.

#include <cstdint>
#include <optional>
#include <set>

#include "gitlab/gitlab_client.hpp"
#include "mirror/run/config.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror {

// The last run of the project mirrored by `config` (a project's run of the
// group), where a run now would ask its listing only for what the group's
// answer covers: a state of the same project in the same form, and the
// window of every kind and companion the run keeps as far on as the state.
// None for a first run, a sweep, -labels (labels change without an item), a
// companion new to the mirror or one whose window is behind (a run stopped
// in it, or one without its option).
std::optional<support::Timestamp> quietSince(const Config& config);

// The projects of `config.group` with an issue (and, with -merge-requests,
// a merge request) updated after `since` less a margin for the server's late
// updated_at. None where the group refuses to list them (403, 404): then
// every project is asked itself.
support::Result<std::optional<std::set<std::int64_t>>> changedProjects(
    const gitlab::GitLabClient& client, const Config& config, support::Timestamp since,
    const gitlab::FetchObserver& observer);

// Moves the project's windows and its state on to `start`, as a run that
// found nothing new would: each window the run keeps, then the state.
support::Status markUnchanged(const Config& config, support::Timestamp start);

}  // namespace mirror
