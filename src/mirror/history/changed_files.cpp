#include "mirror/history/changed_files.hpp"

#include <map>
#include <set>
#include <utility>

#include "mirror/history/messages.hpp"
#include "mirror/store/deleted_items.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror::history {
namespace {

using support::Result;

// The disk's files against the table's, both sorted by path.
Result<ChangedFiles> compareSorted(const std::string& dest, const std::vector<KeptFile>& disk,
                                   FileTable& table) {
  ChangedFiles changed;
  std::size_t carried = 0;
  auto tracked = table.begin();
  for (const KeptFile& file : disk) {
    for (; tracked != table.end() && tracked->first < file.path; ++tracked) {
      changed.files.push_back({tracked->first, Change::Removed, {}, {}, {}});
    }
    if (tracked == table.end() || tracked->first != file.path) {
      changed.files.push_back({file.path, Change::Added, {}, {}, {}});
      continue;
    }
    TrackedFile& known = (tracked++)->second;
    if (known.stamp.size >= 0 && known.stamp == file.stamp) continue;
    auto content = support::readFile(support::joinPath(dest, file.path));
    if (!content.ok()) return content.error();
    if (blobId(content.value()) != known.blob) {
      changed.files.push_back({file.path, Change::Modified, {}, {}, {}});
      carried += content.value().size();
      if (carried <= kMostCarriedBytes) {
        changed.files.back().content = std::move(content).value();
        changed.files.back().stamp = file.stamp;
      }
      continue;
    }
    known.stamp = file.stamp;
    changed.stampsLearned = true;
  }
  for (; tracked != table.end(); ++tracked) {
    changed.files.push_back({tracked->first, Change::Removed, {}, {}, {}});
  }
  return changed;
}

using ItemKey = std::pair<bool, std::int64_t>;  // (not an issue, number)

ItemKey keyOf(const ItemOfFile& item) {
  return {item.kind != &kIssueKind, item.iid};
}

// An item's own file removed from one state's directory and added to
// another's is the item moved.
void pairMoves(std::vector<ChangedFile>& files) {
  std::map<ItemKey, std::size_t> removed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto item = itemOfFile(files[i].path);
    if (item && item->ownFile && files[i].change == Change::Removed) removed[keyOf(*item)] = i;
  }
  std::vector<bool> paired(files.size(), false);
  for (ChangedFile& file : files) {
    const auto item = itemOfFile(file.path);
    if (!item || !item->ownFile || file.change != Change::Added) continue;
    const auto from = removed.find(keyOf(*item));
    if (from == removed.end()) continue;
    file.change = Change::Moved;
    file.oldPath = files[from->second].path;
    paired[from->second] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (paired[i]) continue;
    if (kept != i) files[kept] = std::move(files[i]);
    ++kept;
  }
  files.resize(kept);
}

std::string whatChanged(const ChangedFile& file, const ItemOfFile& item) {
  if (!item.ownFile) return std::string(messages::kUpdatedItem);
  switch (file.change) {
    case Change::Added: return std::string(messages::kNewItem);
    case Change::Moved: return messages::movedItem(item.directory);
    case Change::Removed: return std::string(messages::kRemovedItem);
    case Change::Modified: break;
  }
  return std::string(messages::kUpdatedItem);
}

// What each changed item's line says, by item.
using ItemChanges = std::map<ItemKey, std::pair<const Kind*, std::string>>;

// One line per item, its own file's change before its companions'.
ItemChanges itemChangesOf(const std::vector<ChangedFile>& files) {
  ItemChanges items;
  for (const ChangedFile& file : files) {
    const auto item = itemOfFile(file.path);
    if (!item) continue;
    auto [entry, added] = items.try_emplace(keyOf(*item), item->kind, whatChanged(file, *item));
    if (!added && item->ownFile) entry->second.second = whatChanged(file, *item);
  }
  return items;
}

// The numbers a record of deleted items names. One that does not decode
// (edited by hand) names none: it is kept byte for byte all the same, and
// refusing to record would stop the backup over a line of a message.
std::set<std::int64_t> numbersIn(std::string_view text) {
  std::set<std::int64_t> numbers;
  if (text.empty()) return numbers;
  auto items = decodeDeleted(text);
  if (!items.ok()) return numbers;
  for (const DeletedItem& item : items.value()) numbers.insert(item.iid);
  return numbers;
}

// The record `file` as the last commit holds it and as the disk does,
// empty on the side that has none.
Result<std::pair<std::string, std::string>> recordVersions(const std::string& dest,
                                                           const ChangedFile& file,
                                                           const FileTable& table,
                                                           const BlobReader& readBlob) {
  std::pair<std::string, std::string> versions;
  if (file.change != Change::Added) {
    auto committed = readBlob(table.at(file.path).blob);
    if (!committed.ok()) return committed.error();
    versions.first = std::move(committed).value();
  }
  if (file.content) {
    versions.second = *file.content;
  } else if (file.change != Change::Removed) {
    auto current = support::readFile(support::joinPath(dest, file.path));
    if (!current.ok()) return current.error();
    versions.second = std::move(current).value();
  }
  return versions;
}

// An item newly in a kind's record is no longer on the server; one that
// left it is listed again. Its line wins over its files' own: that the
// server stopped or resumed listing it is what nothing else in the commit
// tells, while what changed in its files is in the commit's diff.
support::Status addSweepChanges(const std::string& dest, const std::vector<ChangedFile>& files,
                                const FileTable& table, const BlobReader& readBlob,
                                ItemChanges& items) {
  for (const ChangedFile& file : files) {
    const Kind* kind = kindOfDeletedRecord(file.path);
    if (kind == nullptr) continue;
    auto versions = recordVersions(dest, file, table, readBlob);
    if (!versions.ok()) return versions.error().wrap(file.path);
    const std::set<std::int64_t> before = numbersIn(versions.value().first);
    const std::set<std::int64_t> after = numbersIn(versions.value().second);
    const bool notAnIssue = kind != &kIssueKind;
    for (const std::int64_t iid : after) {
      if (!before.contains(iid))
        items[{notAnIssue, iid}] = {kind, std::string(messages::kNoLongerOnServer)};
    }
    for (const std::int64_t iid : before) {
      if (!after.contains(iid))
        items[{notAnIssue, iid}] = {kind, std::string(messages::kListedAgain)};
    }
  }
  return {};
}

std::vector<std::string> linesOf(const ItemChanges& items) {
  std::vector<std::string> lines;
  lines.reserve(items.size());
  for (const auto& [key, item] : items) {
    lines.push_back(messages::itemLine(item.first->singular, key.second, item.second));
  }
  return lines;
}

}  // namespace

Result<ChangedFiles> compareWithHistory(const std::string& dest, FileTable& table,
                                        const BlobReader& readBlob) {
  auto disk = listKeptFiles(dest);
  if (!disk.ok()) return disk.error().wrap(messages::kListingKeptFiles);
  return compareFiles(dest, disk.value(), table, readBlob);
}

Result<ChangedFiles> compareFiles(const std::string& dest, const std::vector<KeptFile>& disk,
                                  FileTable& table, const BlobReader& readBlob) {
  auto changed = compareSorted(dest, disk, table);
  if (!changed.ok()) return changed.error();
  pairMoves(changed.value().files);
  ItemChanges items = itemChangesOf(changed.value().files);
  if (support::Status swept = addSweepChanges(dest, changed.value().files, table, readBlob, items);
      !swept.ok()) {
    return swept.error().wrap(messages::kReadingDeletedRecord);
  }
  changed.value().itemLines = linesOf(items);
  return changed;
}

}  // namespace mirror::history
