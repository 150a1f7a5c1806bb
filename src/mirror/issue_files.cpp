#include "mirror/issue_files.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "mirror/messages.hpp"
#include "support/channel.hpp"
#include "support/file_writing.hpp"

namespace mirror {
namespace {

// Prepared files go to this thread a few at a time: each hand-over may wake
// it, which costs about as much as writing a file.
constexpr std::size_t kBatchFiles = 16;
// Batches written ahead of the one being put in place.
constexpr std::size_t kBatchesAhead = 4;

using PreparedIssue = support::Result<support::PreparedFile>;
using PreparedBatch = std::vector<PreparedIssue>;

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
                   support::Channel<PreparedBatch>& prepared) {
  PreparedBatch batch;
  const support::Status read =
      spool.forEach([&](const IssueSpool::Entry& issue, std::string_view text) {
        batch.push_back(support::PreparedFile::prepare(
            directoryFor(issue, directories), issueFileName(issue.iid), std::string(text)));
        if (batch.size() < kBatchFiles || prepared.put(std::exchange(batch, {}))) {
          return support::Status();
        }
        return support::Status(support::Error("stopped"));
      });
  if (!read.ok()) batch.push_back(read.error());
  if (!batch.empty()) prepared.put(std::move(batch));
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
  support::Channel<PreparedBatch> prepared(kBatchesAhead);
  const std::jthread writer([&] { prepareIssues(spool, directories, prepared); });
  StoreCounts counts;
  support::Status stored;
  PreparedBatch batch;
  std::size_t next = 0;  // in batch
  for (const IssueSpool::Entry& issue : spool.entries()) {
    if (next == batch.size()) {
      batch = prepared.take().value_or(PreparedBatch{});
      next = 0;
    }
    if (next == batch.size() || !batch[next].ok()) {
      stored = next < batch.size() ? support::Status(batch[next].error())
                                   : support::Error("spool ended early");
      break;
    }
    stored = storeIssue(issue, batch[next++].value(), directories, index, counts);
    if (!stored.ok()) break;
  }
  prepared.close();
  if (!stored.ok()) return stored.error();
  return counts;
}

}  // namespace mirror
