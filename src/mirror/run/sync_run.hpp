#pragma once
// The sync run of one project: its issues and, where enabled, its labels,
// its merge requests, each kind's companions and the view, mirrored into
// the destination directory (or, offline, the indexes and the view rebuilt
// from it).

#include "mirror/run/config.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"

namespace mirror {

// How a run that went through ended: everything done, or a sweep that
// marked nothing of a kind because the listing named too few of its items
// (the rest of the run done as usual, the warning printed).
// Or a run stopped by a signal (support/stop_signal.hpp) before it was
// complete: its line printed, the files kept, the state as it was.
enum class RunEnd { Complete, MarkingRefused, Stopped };

// Runs one sync with `config`. Each step either succeeds or ends the run with
// an error whose prefix names the step. Issue files written before a failure
// stay; the sync state is saved only by a run that succeeded. A run with a
// companion notes SIGINT and SIGTERM instead of dying of them, and ends
// with RunEnd::Stopped after the requests under way.
support::Result<RunEnd> run(const Config& config);
// As above, with each item file and companion file the run writes, moves or
// removes recorded in `changes` (an offline run records none).
support::Result<RunEnd> run(const Config& config, RunChanges& changes);

// The run's end as a status: a refused marking is a failure of its own.
support::Status statusOf(const support::Result<RunEnd>& end);

}  // namespace mirror
