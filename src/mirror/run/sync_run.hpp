#pragma once
// The sync run of one project: its issues and, where enabled, its labels,
// its merge requests, each kind's companions and the view, mirrored into
// the destination directory (or, offline, the indexes and the view rebuilt
// from it).

#include "mirror/run/config.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"

namespace mirror {

// Runs one sync with `config`. Each step either succeeds or ends the run with
// an error whose prefix names the step. Issue files written before a failure
// stay; the sync state is saved only by a run that succeeded.
support::Status run(const Config& config);
// As above, with each item file and companion file the run writes, moves or
// removes recorded in `changes` (an offline run records none).
support::Status run(const Config& config, RunChanges& changes);

}  // namespace mirror
