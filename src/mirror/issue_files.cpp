#include "mirror/issue_files.hpp"

#include <thread>

#include "mirror/messages.hpp"
#include "support/channel.hpp"
#include "support/file_writing.hpp"

namespace mirror {
namespace {

// Files whose contents are written ahead of the one being put in place.
constexpr std::size_t kFilesAhead = 64;

using PreparedIssue = support::Result<support::PreparedFile>;

const support::Directory& directoryFor(const IssueSpool::Entry& issue,
                                       const OpenIssueDirectories& directories) {
  return isFiledAsOpen(issue.state) ? directories.open : directories.closed;
}

support::Status storeIssue(const IssueSpool::Entry& issue, support::PreparedFile& file,
                           const OpenIssueDirectories& directories, IssueIndex& index,
                           StoreCounts& counts) {
  const std::string filename = issueFileName(issue.iid);
  const support::Directory& otherDir =
      isFiledAsOpen(issue.state) ? directories.closed : directories.open;

  // The old copy goes before the new one is put in place, so that no moment
  // holds the issue in both directories.
  if (otherDir.hasEntry(filename)) {
    if (auto removed = otherDir.removeEntry(filename); !removed.ok()) {
      return removed.error().wrap(messages::removingMovedIssue(issue.iid));
    }
    ++counts.moved;
  }
  const bool known = index.contains(issue.iid);
  if (auto placed = file.place(); !placed.ok()) {
    return placed.error().wrap(messages::writingIssue(issue.iid));
  }
  index[issue.iid] = issue.state;
  ++(known ? counts.updated : counts.added);
  return {};
}

// Writes the contents of the spooled issues ahead, in order, until the
// channel is closed.
void prepareIssues(const IssueSpool& spool, const OpenIssueDirectories& directories,
                   support::Channel<PreparedIssue>& prepared) {
  const support::Status read =
      spool.forEach([&](const IssueSpool::Entry& issue, std::string_view text) {
        auto file = support::PreparedFile::prepare(directoryFor(issue, directories),
                                                   issueFileName(issue.iid), std::string(text));
        if (!prepared.put(std::move(file))) return support::Status(support::Error("stopped"));
        return support::Status();
      });
  if (!read.ok()) prepared.put(read.error());
  prepared.close();
}

}  // namespace

support::Result<StoreCounts> storeIssues(const IssueSpool& spool,
                                         const OpenIssueDirectories& directories,
                                         IssueIndex& index) {
  // The contents are written on a second thread into files without names;
  // this one removes moved copies and puts each file in place, in the order
  // fetched. What shows in the directories, and in what order, is as if one
  // thread did it all.
  support::Channel<PreparedIssue> prepared(kFilesAhead);
  const std::jthread writer([&] { prepareIssues(spool, directories, prepared); });
  StoreCounts counts;
  support::Status stored;
  for (const IssueSpool::Entry& issue : spool.entries()) {
    std::optional<PreparedIssue> file = prepared.take();
    if (!file || !file->ok()) {
      stored = file ? support::Status(file->error()) : support::Error("spool ended early");
      break;
    }
    stored = storeIssue(issue, file->value(), directories, index, counts);
    if (!stored.ok()) break;
  }
  prepared.close();
  if (!stored.ok()) return stored.error();
  return counts;
}

}  // namespace mirror
