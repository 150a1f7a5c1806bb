#pragma once
// One commit on the history's main, from the changed files alone. Their
// contents go straight into packs (never one loose object per file): those
// of a run of many files into packs the tool writes, a few to git
// fast-import; the trees are made from an index kept beside the
// repository, where git updates only the changed entries and writes only
// the trees they are in (fast-import, given a folder of 200,000 entries,
// looks each new entry up among all the others: a first run took hours).
// main moves last, by update-ref from the commit it was at (never forced):
// a kill leaves at worst objects nothing names, never a ref to a part.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mirror/history/changed_files.hpp"
#include "mirror/history/file_table.hpp"
#include "mirror/history/repository.hpp"
#include "support/error.hpp"
#include "support/timestamp.hpp"

namespace mirror::history {

struct CommitText {
  std::string message;
  support::Timestamp when;  // author's and committer's date, to the second
};

// The files among `paths` that the commit `head` holds, from the index the
// trees are made from; none where that index is not of `head`.
support::Result<std::optional<FileTable>> committedFilesAmong(const std::string& gitDir,
                                                              const std::string& head,
                                                              const std::set<std::string>& paths);

// Commits `files` of `dest` on main over `repository`'s head, and records
// in `table` what each file sent holds; the new commit's id. The contents
// the files carry are sent, and not kept.
support::Result<std::string> writeCommit(const std::string& dest, const Repository& repository,
                                         const CommitText& text, std::vector<ChangedFile>& files,
                                         FileTable& table);

}  // namespace mirror::history
