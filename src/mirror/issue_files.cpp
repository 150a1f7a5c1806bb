#include "mirror/issue_files.hpp"

#include <algorithm>
#include <future>

#include "gitlab/issue_json.hpp"
#include "mirror/messages.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

// Issues encoded at a time, ahead of their writing.
constexpr std::size_t kBatch = 128;

std::vector<std::string> encodeBatch(const std::vector<gitlab::Issue>& issues, std::size_t begin) {
  std::vector<std::string> texts;
  const std::size_t end = std::min(issues.size(), begin + kBatch);
  texts.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) texts.push_back(gitlab::encodeIssue(issues[i]));
  return texts;
}

support::Status storeIssue(const gitlab::Issue& issue, std::string_view text,
                           const IssueDirectories& directories, IssueIndex& index,
                           StoreCounts& counts) {
  const std::string filename = std::to_string(issue.iid) + ".json";
  const bool isOpen = issue.state == "opened";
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

IssueDirectories issueDirectories(const std::string& dest) {
  return {support::joinPath(dest, "open"), support::joinPath(dest, "closed")};
}

support::Result<StoreCounts> storeIssues(const std::vector<gitlab::Issue>& issues,
                                         const IssueDirectories& directories, IssueIndex& index) {
  StoreCounts counts;
  // The next batch is encoded on another core while this one is written;
  // the files are still written one after another, in order. (Where no
  // thread can be started, std::async runs the encoding when it is asked.)
  auto nextBatch = std::async(encodeBatch, std::cref(issues), 0);
  for (std::size_t begin = 0; begin < issues.size(); begin += kBatch) {
    const std::vector<std::string> texts = nextBatch.get();
    if (begin + kBatch < issues.size()) {
      nextBatch = std::async(encodeBatch, std::cref(issues), begin + kBatch);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (support::Status stored =
              storeIssue(issues[begin + i], texts[i], directories, index, counts);
          !stored.ok()) {
        return stored.error();
      }
    }
  }
  return counts;
}

}  // namespace mirror
