#pragma once
// A group run: every project of a group and its subgroups, each mirrored
// into Dest/<path_with_namespace> exactly as a run for that one project
// would mirror it, with one report at the end. One project's failure does
// not stop the others.

#include <cstddef>

#include "mirror/run/config.hpp"
#include "support/error.hpp"

namespace mirror {

// With `config.group` set. An incremental run first asks the group which
// projects changed (group_changes.hpp): those it names no change of print
// "Unchanged since %s" and move on without a request of their own. Prints
// each project's lines under a header, then
// "Synced %d projects (%d failed)" and an error line for each failure, and
// returns how many failed. An error when the destination cannot be made or
// locked or the group cannot be listed: then nothing has changed.
//
// With a companion, SIGINT and SIGTERM stop the run as they stop a
// project's (sync_run.hpp): the project under way and those after it keep
// their entries, and no report is printed.
//
// With `config.offline`, the projects are those of the last group run's
// projects.json (all but the gone ones), each rebuilt from its files.
support::Result<std::size_t> runGroup(const Config& config);

}  // namespace mirror
