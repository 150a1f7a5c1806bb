#pragma once
// One commit on the history's main, written by git fast-import: only the
// changed files' contents are sent, straight into a pack (never one loose
// object per file), and each tree is stored as a delta against its last
// version. fast-import writes the pack whole and only then moves main, and
// only from the commit it was given (never forced): a kill leaves at worst
// objects nothing names, never a ref to a part.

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

// Commits `files` of `dest` on main over `repository`'s head, and records
// in `table` what each file sent holds.
support::Status writeCommit(const std::string& dest, const Repository& repository,
                            const CommitText& text, const std::vector<ChangedFile>& files,
                            FileTable& table);

}  // namespace mirror::history
