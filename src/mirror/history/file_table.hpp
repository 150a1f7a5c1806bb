#pragma once
// The files of the history's last commit, each with its blob's id and, where
// known, the stamp its file had when it was read: a file whose stamp has
// not changed since is not read again. The stamps are kept beside the
// repository, in a file of its own that names the commit they are of; a
// history whose main has moved on without them (a kill between the commit
// and their writing, a commit made by hand, or one made from a run's own
// record, which does not load them) has its stamps made again by reading
// every file, the next time every file is compared.

#include <map>
#include <string>

#include "mirror/history/kept_files.hpp"
#include "mirror/history/repository.hpp"
#include "support/error.hpp"

namespace mirror::history {

struct TrackedFile {
  std::string blob;  // the id of the file's content in the repository
  FileStamp stamp;   // size -1 where the file must be read to be known
};

// Path relative to the destination to its file in the last commit.
using FileTable = std::map<std::string, TrackedFile>;

// The files of `repository`'s main, none before its first commit.
support::Result<FileTable> loadFileTable(const Repository& repository);

// Keeps `table` as the files of `commit`. A stamp taken less than two
// seconds before now is left out: a file changed again within the same
// tick of the clock would show the same stamp.
support::Status saveFileTable(const std::string& gitDir, const std::string& commit,
                              const FileTable& table);

// Git's id of a blob holding `content`.
std::string blobId(std::string_view content);

}  // namespace mirror::history
