#include "mirror/issue_files.hpp"

#include "gitlab/issue_json.hpp"
#include "mirror/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {

IssueDirectories issueDirectories(const std::string& dest) {
  return {support::joinPath(dest, "open"), support::joinPath(dest, "closed")};
}

support::Result<StoreCounts> storeIssues(const std::vector<gitlab::Issue>& issues,
                                         const IssueDirectories& directories, IssueIndex& index) {
  StoreCounts counts;
  for (const gitlab::Issue& issue : issues) {
    const std::string filename = std::to_string(issue.IID) + ".json";
    const bool isOpen = issue.State == "opened";
    const std::string& targetDir = isOpen ? directories.open : directories.closed;
    const std::string& otherDir = isOpen ? directories.closed : directories.open;
    const std::string text = gitlab::encodeIssue(issue);

    // The old copy goes before the new one is written, so that no moment
    // holds the issue in both directories.
    const std::string otherPath = support::joinPath(otherDir, filename);
    if (support::pathExists(otherPath)) {
      if (auto removed = support::removePath(otherPath); !removed.ok()) {
        return removed.error().wrap(messages::removingMovedIssue(issue.IID));
      }
      ++counts.moved;
    }
    const bool known = index.contains(issue.IID);
    const std::string targetPath = support::joinPath(targetDir, filename);
    if (auto written = support::writeFileAtomically(targetPath, text); !written.ok()) {
      return written.error().wrap(messages::writingIssue(issue.IID));
    }
    index[issue.IID] = issue.State;
    ++(known ? counts.updated : counts.added);
  }
  return counts;
}

}  // namespace mirror
