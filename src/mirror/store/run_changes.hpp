#pragma once
// What a run changed of the mirror's files of items, recorded by the store
// as it writes: each file written (new, or over an older one), moved from
// one state's directory to another's, or removed, with the item it belongs
// to. A file not recorded was left alone. Nothing of it goes to the disk;
// it costs one small record per change.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/store/kind.hpp"

namespace mirror {

enum class FileChange { New, Updated, Moved, Removed };

struct ChangedFile {
  const Kind* kind = nullptr;
  std::int64_t iid = 0;
  FileChange change = FileChange::New;
  std::string file;  // under the destination; a move's new place
  std::string from;  // a move's old place
};

class RunChanges {
 public:
  // `file` of item `iid` of `kind`, as the catalogue names it, was written:
  // new where no file was there before.
  void wrote(const Kind& kind, std::int64_t iid, std::string file, bool isNew);
  void moved(const Kind& kind, std::int64_t iid, std::string from, std::string to);
  void removed(const Kind& kind, std::int64_t iid, std::string file);

  // In the order they were made; workers that write at once may record
  // theirs in any order.
  const std::vector<ChangedFile>& files() const { return files_; }
  // Whether the run wrote, moved or removed `file` (a move both its
  // places).
  bool touched(std::string_view file) const;
  // One line per item changed, by kind and number: "issue 5: updated",
  // "issue 7: moved to closed", "merge request 3: new", "issue 9:
  // removed". What became of the item file decides; an item whose
  // companions' files alone changed is updated.
  std::vector<std::string> itemLines() const;

 private:
  void add(ChangedFile file);

  std::mutex mutex_;
  std::vector<ChangedFile> files_;
};

}  // namespace mirror
