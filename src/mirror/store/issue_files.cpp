#include "mirror/store/issue_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mirror/store/catalogue.hpp"
#include "mirror/store/messages.hpp"
#include "support/files.hpp"

namespace mirror {
namespace {

// Which issue files a directory held before storing, from one listing, so
// that the test for an issue's copy in the other directory costs no system
// call where the listing answers it: a regular file is there, a name not
// listed is not. Anything else (a link, whose target decides; a directory;
// an entry of unknown type), an issue stored twice in the run (its first
// copy may have moved), and every name where the directory could not be
// listed or searched are asked of the file system.
class ListedIssueFiles {
 public:
  ListedIssueFiles(const support::Directory& directory,
                   const std::unordered_set<std::int64_t>& storedTwice)
      : directory_(directory), storedTwice_(storedTwice) {
    auto entries = support::listDirectory(directory.path());
    listed_ = entries.ok() && faccessat(directory.fd(), ".", X_OK, AT_EACCESS) == 0;
    if (!listed_) return;
    for (const support::DirectoryEntry& entry : entries.value()) {
      if (const auto iid = issueNumberOfFileName(entry.name)) {
        (entry.isRegularFile ? regular_ : other_).push_back(*iid);
      }
    }
    std::sort(regular_.begin(), regular_.end());
    std::sort(other_.begin(), other_.end());
  }

  // Whether the status of the file of issue `iid`, named `name`, can be
  // read, following links.
  bool has(std::int64_t iid, const std::string& name) const {
    if (!listed_ || storedTwice_.contains(iid) ||
        std::binary_search(other_.begin(), other_.end(), iid)) {
      return directory_.hasEntry(name);
    }
    return std::binary_search(regular_.begin(), regular_.end(), iid);
  }

  // Whether the file of issue `iid`, named `name`, is a regular file (a
  // link is not followed).
  bool isRegularFile(std::int64_t iid, const std::string& name) const {
    if (listed_ && !storedTwice_.contains(iid) &&
        std::binary_search(regular_.begin(), regular_.end(), iid)) {
      return true;
    }
    return directory_.isRegularFile(name);
  }

 private:
  const support::Directory& directory_;
  const std::unordered_set<std::int64_t>& storedTwice_;
  bool listed_ = false;
  std::vector<std::int64_t> regular_;
  std::vector<std::int64_t> other_;
};

// The numbers of the issues the spool holds more than once.
std::unordered_set<std::int64_t> storedTwice(const ItemSpool& spool) {
  std::vector<std::int64_t> iids;
  iids.reserve(spool.entries().size());
  for (const ItemSpool::Entry& entry : spool.entries()) iids.push_back(entry.iid);
  std::sort(iids.begin(), iids.end());
  std::unordered_set<std::int64_t> twice;
  for (std::size_t i = 1; i < iids.size(); ++i) {
    if (iids[i] == iids[i - 1]) twice.insert(iids[i]);
  }
  return twice;
}

// What storing needs of each directory.
struct StoreTarget {
  const support::Directory& directory;
  ListedIssueFiles listed;
};

support::Status storeIssue(ItemSpool& spool, const ItemSpool::Entry& issue,
                           const std::vector<StoreTarget>& targets, IssueIndex& index,
                           StoreCounts& counts, RunChanges& changes) {
  const Catalogue& catalogue = Catalogue::of(spool.kind());
  const std::string filename = issueFileName(issue.iid);
  const StoreTarget& own = targets[issue.directory];

  // An old copy in another directory moves over first, in one step, and the
  // new file then replaces it in one step: at every moment the issue is in
  // exactly one directory, with its old text or its new one. A copy that is
  // not a regular file (a link, a directory) is removed instead. A move that
  // fails failed to write the new place, not to remove the old.
  bool taken = false;
  bool elsewhere = false;  // recorded as moved, its new text with it
  for (const StoreTarget& other : targets) {
    if (&other == &own || !other.listed.has(issue.iid, filename)) continue;
    // An unchanged file is already whole in its own directory: a stray copy
    // elsewhere (a move a kill cut short) only goes.
    if (!issue.unchanged && other.listed.isRegularFile(issue.iid, filename)) {
      auto moved = other.directory.moveEntry(filename, own.directory);
      if (!moved.ok()) return moved.error().wrap(messages::writingItem(spool.kind(), issue.iid));
      taken = true;
    } else if (auto gone = other.directory.removeEntry(filename); !gone.ok()) {
      return gone.error().wrap(messages::removingMovedItem(spool.kind(), issue.iid));
    }
    const auto from = static_cast<std::size_t>(&other - targets.data());
    changes.moved(spool.kind(), issue.iid, catalogue.fileOf(kItemEntryName, issue.iid, from),
                  catalogue.fileOf(kItemEntryName, issue.iid, issue.directory));
    elsewhere = true;
    ++counts.moved;
  }
  taken = taken || own.listed.has(issue.iid, filename);
  const bool known = index.contains(issue.iid);
  const auto place =
      taken ? support::StagedFiles::Place::MayBeTaken : support::StagedFiles::Place::Free;
  if (issue.unchanged) {
    spool.leaveInPlace(issue);
  } else if (auto placed = spool.place(issue, own.directory, filename, place); !placed.ok()) {
    return placed.error().wrap(messages::writingItem(spool.kind(), issue.iid));
  }
  index[issue.iid] = issue.state;
  ++(known ? counts.updated : counts.added);
  if (!elsewhere) {
    changes.wrote(spool.kind(), issue.iid,
                  catalogue.fileOf(kItemEntryName, issue.iid, issue.directory), !taken);
  }
  return {};
}

}  // namespace

support::Result<StoreCounts> storeIssues(ItemSpool& spool, const ItemDirectories& directories,
                                         IssueIndex& index, RunChanges& changes) {
  const std::unordered_set<std::int64_t> twice = storedTwice(spool);
  std::vector<StoreTarget> targets;
  targets.reserve(directories.size());
  for (const support::Directory& directory : directories) {
    targets.push_back({directory, ListedIssueFiles(directory, twice)});
  }
  StoreCounts counts;
  for (const ItemSpool::Entry& issue : spool.entries()) {
    if (support::Status stored = storeIssue(spool, issue, targets, index, counts, changes);
        !stored.ok()) {
      return stored.error();
    }
  }
  return counts;
}

}  // namespace mirror
