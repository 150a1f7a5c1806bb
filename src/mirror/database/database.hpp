#pragma once
// -database: DEST/mirror.sqlite, the mirror's objects as rows of plain
// tables with full-text indexes (schema.hpp), always what the files hold.
// Its meta "files_as_of" marks the files it was made from (the sync
// state's last_sync and the times of the mirror's directories,
// filling.hpp), and is emptied before a run writes anything: a database
// whose mark is not the files' (a run killed before its commit, files
// written by a run without -database) or whose schema is another is made
// again from the files. A kill at any moment leaves the old database or
// the new one: each change is one transaction of a WAL database, and a
// rebuild is written under a temporary name and renamed into place.

#include <optional>
#include <string>

#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror::database {

// Dest/mirror.sqlite.
std::string databasePath(const std::string& dest);

// What the run that writes the files is: the project, and the last_sync
// its sync state holds once it is saved.
struct FilesMark {
  std::string project;
  support::Timestamp lastSync;
};

// Where a database stands when a run begins.
struct RunStart {
  bool inStep = false;  // it holds the files the last run left
};

// Before a run with -database changes any file of `dest`, whose sync state
// last held `previousSync` (none before the first run): whether the
// database holds those files, and, where it does, its mark emptied.
support::Result<RunStart> beginRun(const std::string& dest,
                                   const std::optional<support::Timestamp>& previousSync);

// After the run's sync state is saved: the files `changes` names read again
// into the database in one transaction where it was in step, else the
// database made again from the files; marked with `mark` either way.
support::Status finishRun(const std::string& dest, const RunStart& start, const RunChanges& changes,
                          const FilesMark& mark);

// Whether the database of `dest` holds the files of the sync state whose
// last_sync is `lastSync`, with this schema; false where it is missing.
bool isInStep(const std::string& dest, const support::Timestamp& lastSync);

// The database made again from the files alone where it is not in step
// with them (-offline, a search), with the progress line; else left alone.
support::Status bringUpToDate(const std::string& dest, const FilesMark& mark);

}  // namespace mirror::database
