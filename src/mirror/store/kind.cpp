#include "mirror/store/kind.hpp"

#include <algorithm>
#include <array>

#include "mirror/store/layout.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

constexpr std::array<std::string_view, 1> kOpenIssueStates{"opened"};
// The closed directory stands last and lists no states, because directoryOf falls back on the last
// position without reading its list. A directory added after it would become the fallback instead.
constexpr std::array<KindDirectory, 2> kIssueDirectories{
    KindDirectory{kOpenSubdirectory, kOpenIssueStates}, KindDirectory{kClosedSubdirectory, {}}};

// A locked merge request is open, its discussion closed to new comments.
constexpr std::array<std::string_view, 2> kOpenMergeRequestStates{"opened", "locked"};
constexpr std::array<std::string_view, 1> kMergedStates{"merged"};
constexpr std::array<KindDirectory, 3> kMergeRequestDirectories{
    KindDirectory{kOpenSubdirectory, kOpenMergeRequestStates},
    KindDirectory{"merged", kMergedStates}, KindDirectory{kClosedSubdirectory, {}}};

}  // namespace

const Kind kIssueKind{.plural = "issues",
                      .singular = "issue",
                      .list = gitlab::kIssueList,
                      .root = "",
                      .directories = kIssueDirectories,
                      .indexFile = ".issues-index.json",
                      .pages = "issues",
                      .viewIndex = "index",
                      .summarizeFile = summarizeIssueFile,
                      .listItems = listIssues};

// The pages and their list share one name without clashing, since the list gets a suffix:
// html/merge_requests.html lies beside html/merge_requests/.
const Kind kMergeRequestKind{.plural = "merge requests",
                             .singular = "merge request",
                             .list = gitlab::kMergeRequestList,
                             .root = "merge_requests",
                             .directories = kMergeRequestDirectories,
                             .indexFile = ".index.json",
                             .pages = "merge_requests",
                             .viewIndex = "merge_requests",
                             .summarizeFile = summarizeMergeRequestFile,
                             .listItems = listMergeRequests};

// Searches every directory but the last. With the merge request table "locked" gives 0, "merged"
// gives 1, and "closed" gives 2, as does a state no table lists. The kind must have at least one
// directory, or the final subtraction wraps around.
std::size_t directoryOf(const Kind& kind, std::string_view state) {
  for (std::size_t d = 0; d + 1 < kind.directories.size(); ++d) {
    const auto& states = kind.directories[d].states;
    if (std::find(states.begin(), states.end(), state) != states.end()) return d;
  }
  return kind.directories.size() - 1;
}

std::string kindRoot(const std::string& dest, const Kind& kind) {
  return kind.root.empty() ? dest : support::joinPath(dest, kind.root);
}

// The paths keep the table's order, so the one at position d belongs to the directory that
// directoryOf calls d.
std::vector<std::string> kindDirectories(const std::string& dest, const Kind& kind) {
  std::vector<std::string> directories;
  const std::string root = kindRoot(dest, kind);
  for (const KindDirectory& directory : kind.directories) {
    directories.push_back(support::joinPath(root, directory.name));
  }
  return directories;
}

std::string itemIndexPath(const std::string& dest, const Kind& kind) {
  return support::joinPath(kindRoot(dest, kind), kind.indexFile);
}

// Probes the directories in table order and stops at the first hit, so an issue number with files
// in both open and closed yields the open one.
std::optional<std::string> itemFilePath(const std::string& dest, const Kind& kind,
                                        std::int64_t iid) {
  const std::string name = issueFileName(iid);
  for (const std::string& directory : kindDirectories(dest, kind)) {
    std::string path = support::joinPath(directory, name);
    if (support::pathExists(path)) return path;
  }
  return std::nullopt;
}

// The position must be one that directoryOf gives for the same kind; it is not checked here. The
// result is relative to the kind's root: merge request 12 at position 1 gives "merged/12.json",
// without "merge_requests".
std::string itemFile(const Kind& kind, std::size_t directory, std::int64_t iid) {
  std::string file(kind.directories[directory].name);
  return file.append("/").append(issueFileName(iid));
}

std::string itemPagesDirectory(const std::string& dest, const Kind& kind) {
  return support::joinPath(viewDirectory(dest), kind.pages);
}

std::string viewIndexPage(const Kind& kind) {
  return std::string(kind.viewIndex).append(".html");
}

std::string viewIndexData(const Kind& kind) {
  return std::string(kind.viewIndex).append(".js");
}

}  // namespace mirror
