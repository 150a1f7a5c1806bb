#pragma once
// What a commit of the history records: the kept files that differ from
// the last commit, and a line for each item they belong to. Found here by
// comparing the files on the disk with the last commit's (through the
// stamps, reading only a file whose stamp changed), which holds after any
// kill: whatever a killed run left is on the disk and not in the history;
// or, where the history's mark allows (clean_mark.hpp), by comparing only
// the files a run's own record names.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirror/history/file_table.hpp"
#include "support/error.hpp"

namespace mirror::history {

enum class Change { Added, Modified, Removed, Moved };

struct ChangedFile {
  std::string path;  // relative to the destination
  Change change = Change::Modified;
  std::string oldPath;  // where a moved item's file was
  // The content the comparison read, so that it is not read again to be
  // sent; empty where it read none (a new file, or past kMostCarriedBytes).
  std::optional<std::string> content;
  FileStamp stamp;  // the file's before `content` was read
};

// What the comparison keeps of the files it read and found changed: a
// comparison after a kill may find every file changed, and need not hold
// them all.
inline constexpr std::size_t kMostCarriedBytes = std::size_t{64} * 1024 * 1024;

struct ChangedFiles {
  std::vector<ChangedFile> files;
  // "issue 5: updated", issues first, each kind by number.
  std::vector<std::string> itemLines;
  // Whether the comparison learned stamps worth keeping for the next run.
  bool stampsLearned = false;
};

// The content of the blob `blob` of the history (git cat-file blob).
using BlobReader = std::function<support::Result<std::string>(const std::string& blob)>;

// The kept files of `dest` that differ from `table`'s; `table` learns the
// stamps of the files read and found unchanged. A kind's record of deleted
// items that changed is read on both sides, the last commit's through
// `readBlob`, to name the items that entered or left it.
support::Result<ChangedFiles> compareWithHistory(const std::string& dest, FileTable& table,
                                                 const BlobReader& readBlob);

// As compareWithHistory, of the files `disk` (sorted by path) alone, which
// `table` holds the last commit's of: where the run's own record says what
// it changed, those files, and the last commit's of them.
support::Result<ChangedFiles> compareFiles(const std::string& dest,
                                           const std::vector<KeptFile>& disk, FileTable& table,
                                           const BlobReader& readBlob);

}  // namespace mirror::history
