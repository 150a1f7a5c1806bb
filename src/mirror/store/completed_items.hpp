#pragma once
// The record of the items a companion completed in a window not yet saved,
// .completed in its directory: a run that is stopped after hours of
// companion requests leaves it, and the next run does not ask again for a
// file it fetched after its item's last update. One line per item,
// "<iid> <updated_at> <fetched_at>" in Unix seconds, after a first line
// naming the form of the files ("trimmed", "whole"); appended as files are
// written, so that its writer holds one batch at most, however many items
// there are. Removed once the companion's window is saved.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mirror/store/form.hpp"
#include "support/error.hpp"
#include "support/file_descriptor.hpp"
#include "support/timestamp.hpp"

namespace mirror {

struct CompletedItem {
  std::int64_t iid = 0;
  std::int64_t updatedAt = 0;  // the item's updated_at as stored when its file was fetched
  std::int64_t fetchedAt = 0;  // when its file was fetched, before the request
};

// The items completed, by iid (the last line of an item counts).
using CompletedItems = std::unordered_map<std::int64_t, CompletedItem>;

// Whether the companion file of `item` fetched as `completed` says all it
// has now: the item is stored as updated when it was fetched, and that
// update lies `marginSeconds` before the fetch (the server leaves updated_at
// as it is for a comment made soon after an update).
bool isStillComplete(const CompletedItem& completed, std::int64_t updatedAt,
                     std::int64_t marginSeconds);

// Appends to the record of one companion's directory.
class CompletedItemsWriter {
 public:
  // Lines held before they are written: a kill loses at most these, which
  // are fetched again.
  static constexpr std::size_t kBatch = 64;

  // The record of `directory` for files in `form`, and what it holds. A
  // record of files in the other form, or one without a whole first line,
  // is started again empty; a torn last line (a kill mid-append) is cut off
  // and not read.
  static support::Result<CompletedItemsWriter> open(const std::string& directory, Form form,
                                                    CompletedItems& completed);

  // Adds `item`; every kBatch items, writes them (see flush).
  support::Status add(const CompletedItem& item);
  // Writes the items held: first waits until the companion files written so
  // far are on the disk, then appends their lines and waits until those are,
  // so that a line never names a file a power loss could take back.
  support::Status flush();

 private:
  CompletedItemsWriter(std::string directory, support::FileDescriptor fd)
      : directory_(std::move(directory)), fd_(std::move(fd)) {}
  std::string directory_;
  support::FileDescriptor fd_;
  std::vector<CompletedItem> held_;
};

// Removes the record of `directory`; a missing one is no failure.
support::Status removeCompletedItems(const std::string& directory);

}  // namespace mirror
