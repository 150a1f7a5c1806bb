#pragma once
// -history: every version of the mirror's kept files (kept_files.hpp), one
// commit per run that changed any, in the bare repository Dest/.history.
// Users read it with git: `git --git-dir=Dest/.history log -p -- open/5.json`.

#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror::history {

// Refuses, before a run changes anything, a Dest/.history that this tool
// did not make (a file, a folder, a repository of the user's); none there
// is fine.
support::Status checkHistory(const std::string& dest);

// Commits the kept files of `dest` exactly as they are on the disk, where
// they differ from the history's last commit (none otherwise), with
// `summary` as the first line of the message, then one line per item it
// changed, dated `start`. The history is made on its first commit.
support::Status recordHistory(const std::string& dest, std::string_view summary,
                              const support::Timestamp& start);

}  // namespace mirror::history
