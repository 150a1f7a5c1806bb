#pragma once
// The files of a mirror that its history keeps, in the places the store's
// catalogue names (keptPlaces): every kind's item files and companions'
// files, its indexes, its record of deleted items, the labels and
// milestones.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/store/kind.hpp"
#include "support/error.hpp"

namespace mirror::history {

// What the file system says of a file, enough to tell that it has not
// changed since it was last read: a writer of the mirror always puts a
// new file (a new inode) in place.
struct FileStamp {
  std::int64_t size = -1;  // -1: not known, the file must be read
  std::int64_t modifiedNanos = 0;
  std::int64_t changedNanos = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A stamp as the history's own records keep it: "<size> <modified>
// <changed> <inode> ", each number followed by a space.
void appendStamp(std::string& text, const FileStamp& stamp);
// Reads a stamp appended so from `text` at `at`, which it moves past it;
// false where the text does not hold one there.
bool readStamp(std::string_view text, std::size_t& at, FileStamp& stamp);

struct KeptFile {
  std::string path;  // relative to the destination, "open/5.json"
  FileStamp stamp;
};

// The kept files under `dest` that are regular files, sorted by path. A
// kept directory that is not there holds none.
support::Result<std::vector<KeptFile>> listKeptFiles(const std::string& dest);

// The stamp of the file at `path`, none where it is not a regular file.
std::optional<FileStamp> stampOf(const std::string& path);
// The stamp of whatever is at `path` (a directory too), none where nothing is.
std::optional<FileStamp> entryStampOf(const std::string& path);

// The item a kept file belongs to: its own file (in the directory of its
// state) or a companion's file of it.
struct ItemOfFile {
  const Kind* kind = nullptr;
  std::int64_t iid = 0;
  bool ownFile = false;
  std::string_view directory;  // of the state, for an own file: "closed"
  friend bool operator==(const ItemOfFile&, const ItemOfFile&) = default;
};

// The item whose file `path` (as listKeptFiles names it) is, none for an
// index or a file placed by hand under another name.
std::optional<ItemOfFile> itemOfFile(std::string_view path);

// The kind whose record of the items the server no longer lists `path`
// is ("deleted.json", "merge_requests/deleted.json"); none for another file.
const Kind* kindOfDeletedRecord(std::string_view path);

}  // namespace mirror::history
