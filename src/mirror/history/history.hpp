#pragma once
// -history: every version of the mirror's kept files (kept_files.hpp), one
// commit per run that changed any, in the bare repository Dest/.history.
// Users read it with git: `git --git-dir=Dest/.history log -p -- open/5.json`.

#include <optional>
#include <string>
#include <string_view>

#include "mirror/history/clean_mark.hpp"
#include "mirror/store/run_changes.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror::history {

// Refuses, before a run changes anything, a Dest/.history that this tool
// did not make (a file, a folder, a repository of the user's); none there
// is fine.
support::Status checkHistory(const std::string& dest);

// What a run takes from the history of `dest` before it changes any kept
// file: the mark that the disk was as main holds it (clean_mark.hpp),
// which it takes away, so that a kill leaves none.
struct HistoryStart {
  std::optional<CleanMark> mark;
};
support::Result<HistoryStart> startHistory(const std::string& dest);

// Commits the kept files of `dest` exactly as they are on the disk, where
// they differ from the history's last commit (none otherwise), with
// `summary` as the first line of the message, then one line per item it
// changed, dated `start`. The history is made on its first commit. Where
// `begun` holds the mark and the run's record `changes` is given, only
// the files it names and the single files whose stamps changed are
// compared; otherwise every kept file is.
support::Status recordHistory(const std::string& dest, std::string_view summary,
                              const support::Timestamp& start, const HistoryStart& begun,
                              const RunChanges* changes);

}  // namespace mirror::history
