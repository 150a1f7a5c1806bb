#include "mirror/comments.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "gitlab/discussion_json.hpp"
#include "mirror/issue_files.hpp"
#include "mirror/messages.hpp"
#include "support/console.hpp"
#include "support/file_writing.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace mirror {
namespace {

using support::Error;
using support::Result;
using support::Status;

// Requests in flight at once: a distant server answers four issues in about
// the time of one, and a hosted instance's rate limit is not strained.
constexpr std::size_t kConcurrentIssues = 4;
// A comment within a minute of an issue's last update leaves its updated_at
// as it was; twice that, to be sure.
constexpr std::int64_t kUpdateMarginSeconds = 120;

std::string commentsFileName(std::int64_t iid) {
  return std::to_string(iid) + ".json";
}

// The issue numbers that have a comments file.
std::set<std::int64_t> commentedIssues(const std::string& commentsDir) {
  std::set<std::int64_t> found;
  auto entries = support::listDirectory(commentsDir);
  if (!entries.ok()) return found;
  for (const support::DirectoryEntry& entry : entries.value()) {
    if (!entry.name.ends_with(".json")) continue;
    const auto iid =
        parseIssueNumber(std::string_view(entry.name).substr(0, entry.name.size() - 5));
    if (iid && commentsFileName(*iid) == entry.name) found.insert(*iid);
  }
  return found;
}

bool hasIssueFile(const IssueDirectories& directories, std::int64_t iid) {
  const std::string name = commentsFileName(iid);
  return support::pathExists(support::joinPath(directories.open, name)) ||
         support::pathExists(support::joinPath(directories.closed, name));
}

// What the workers share: the next issue to take, the progress, and the
// first failure, which stops them all.
struct SharedRun {
  const std::vector<std::int64_t>& iids;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::mutex mutex;  // guards what follows
  CommentCounts counts;
  std::size_t done = 0;  // issues written or gone
  std::optional<Error> failure;

  void fail(Error error) {
    std::lock_guard lock(mutex);
    if (!cancelled.exchange(true)) failure = std::move(error);
  }
  void completed(std::size_t notes) {
    std::lock_guard lock(mutex);
    ++counts.issues;
    counts.notes += notes;
    support::printOut(messages::fetchedComments(++done, iids.size()));
  }
  void gone(std::int64_t iid) {
    std::lock_guard lock(mutex);
    counts.gone.push_back(iid);
    support::printWarning(messages::issueGone(iid, messages::kComments));
    support::printOut(messages::fetchedComments(++done, iids.size()));
  }

};

std::size_t countNotes(const std::vector<gitlab::Discussion>& discussions) {
  std::size_t notes = 0;
  for (const gitlab::Discussion& discussion : discussions) notes += discussion.notes.size();
  return notes;
}

// One worker: takes issues until none is left or the run is cancelled.
void fetchCommentsOf(const gitlab::GitLabClient& client, const std::string& commentsDir,
                     SharedRun& run) {
  auto connection = client.connect(&run.cancelled);
  if (!connection.ok()) return run.fail(connection.error());
  const gitlab::FetchObserver observer{
      .onPage = nullptr, .onRetry = messages::warnOfRetry, .onHold = messages::warnOfHold};
  for (std::size_t i = run.next++; i < run.iids.size() && !run.cancelled; i = run.next++) {
    const std::int64_t iid = run.iids[i];
    auto discussions = client.fetchDiscussions(connection.value(), iid, observer);
    if (!discussions.ok() && discussions.error().status() == 404) {
      run.gone(iid);
      continue;
    }
    if (!discussions.ok())
      return run.fail(discussions.error().wrap(messages::fetchingComments(iid)));
    const Status written =
        support::writeFileAtomically(support::joinPath(commentsDir, commentsFileName(iid)),
                                     gitlab::encodeDiscussions(discussions.value()));
    if (!written.ok()) return run.fail(written.error().wrap(messages::writingComments(iid)));
    run.completed(countNotes(discussions.value()));
  }
}

}  // namespace

std::string commentsDirectory(const std::string& dest) {
  return support::joinPath(dest, "comments");
}

std::vector<std::int64_t> issuesNeedingComments(const IssueSpool& fetched, const IssueIndex& index,
                                                const std::vector<SummaryRecord>& summaries,
                                                const std::optional<CompanionWindow>& window,
                                                const std::string& commentsDir) {
  std::set<std::int64_t> needed;
  for (const IssueSpool::Entry& issue : fetched.entries()) needed.insert(issue.iid);
  const std::set<std::int64_t> commented = commentedIssues(commentsDir);
  const std::set<std::int64_t> gone =
      window ? std::set<std::int64_t>(window->gone.begin(), window->gone.end())
             : std::set<std::int64_t>();
  for (const SummaryRecord& summary : summaries) {
    const bool missing = index.contains(summary.iid) && !commented.contains(summary.iid);
    const bool recent = !window || summary.updatedAt.unixSeconds >=
                                       window->lastSync.unixSeconds - kUpdateMarginSeconds;
    if ((missing || recent) && !gone.contains(summary.iid)) needed.insert(summary.iid);
  }
  return {needed.begin(), needed.end()};
}

Status removeOrphanComments(const std::string& dest) {
  const std::string commentsDir = commentsDirectory(dest);
  support::removeLeftoverTemporaryFiles(commentsDir);
  const IssueDirectories directories = issueDirectories(dest);
  for (const std::int64_t iid : commentedIssues(commentsDir)) {
    if (hasIssueFile(directories, iid)) continue;
    if (Status removed = support::removePath(support::joinPath(commentsDir, commentsFileName(iid)));
        !removed.ok()) {
      return removed;
    }
  }
  return {};
}

Result<CommentCounts> mirrorComments(const gitlab::GitLabClient& client,
                                     const std::vector<std::int64_t>& iids,
                                     const std::string& commentsDir) {
  SharedRun run{.iids = iids};
  support::printOut(messages::fetchedComments(0, iids.size()));
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::min(kConcurrentIssues, iids.size()); ++i) {
      workers.emplace_back([&] { fetchCommentsOf(client, commentsDir, run); });
    }
  }
  if (run.failure) return *run.failure;
  support::printOut(messages::kFetchDone);
  std::sort(run.counts.gone.begin(), run.counts.gone.end());
  return run.counts;
}

}  // namespace mirror
