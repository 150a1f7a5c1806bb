#include "mirror/issue_files.hpp"

#include "mirror/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

support::Status storeIssue(const IssueSpool::Entry& issue, std::string_view text,
                           const IssueDirectories& directories, IssueIndex& index,
                           StoreCounts& counts) {
  const std::string filename = issueFileName(issue.iid);
  const bool isOpen = isFiledAsOpen(issue.state);
  const std::string& targetDir = isOpen ? directories.open : directories.closed;
  const std::string& otherDir = isOpen ? directories.closed : directories.open;

  // The old copy goes before the new one is written, so that no moment
  // holds the issue in both directories.
  const std::string otherPath = support::joinPath(otherDir, filename);
  if (support::pathExists(otherPath)) {
    if (auto removed = support::removePath(otherPath); !removed.ok()) {
      return removed.error().wrap(messages::removingMovedIssue(issue.iid));
    }
    ++counts.moved;
  }
  const bool known = index.contains(issue.iid);
  const std::string targetPath = support::joinPath(targetDir, filename);
  if (auto written = support::writeFileAtomically(targetPath, text); !written.ok()) {
    return written.error().wrap(messages::writingIssue(issue.iid));
  }
  index[issue.iid] = issue.state;
  ++(known ? counts.updated : counts.added);
  return {};
}

}  // namespace

support::Result<StoreCounts> storeIssues(const IssueSpool& spool,
                                         const IssueDirectories& directories, IssueIndex& index) {
  StoreCounts counts;
  std::string text;  // one buffer for every issue
  for (const IssueSpool::Entry& issue : spool.entries()) {
    if (support::Status read = spool.read(issue, text); !read.ok()) {
      return read.error().wrap(messages::writingIssue(issue.iid));
    }
    if (support::Status stored = storeIssue(issue, text, directories, index, counts);
        !stored.ok()) {
      return stored.error();
    }
  }
  return counts;
}

}  // namespace mirror
